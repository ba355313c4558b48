// SPDX-License-Identifier: AGPL-3.0-or-later
// Where each delay line of the early stage puts its sound, for every voicing
// and sample rate: an impulse goes through the line the processor set up and
// its centre of mass is the delay in samples.

#include <gtest/gtest.h>

#include "EngineMeasure.h"
#include "EngineProbe.h"
#include "ProcessorTestUtils.h"
#include "ReferenceChain.h"

using namespace fernwell::test;
using Side = FernwellEngineProbe::Side;

namespace
{
constexpr double delayTolerance = 0.005; // samples; float rounding of ms x fs near 9600

/** A processor set to a voicing that has run one block, so the type rebuild
    and the per-block pre-delay have both happened. */
void runOneBlock (FernwellAudioProcessor& proc, float rawType)
{
    proc.apvts.getRawParameterValue ("TYPE")->store (rawType);
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    process (proc, silence);
}

void expectDelay (FernwellEngineProbe::DelayLine& line, double expected, const char* what)
{
    const auto c = measureDelay (line);
    EXPECT_NEAR (c.weight, 1.0, 1.0e-5) << what;
    EXPECT_NEAR (c.position, expected, delayTolerance) << what;
}

/** The delays a voicing asks for, in samples, after the lines' limits. */
struct ExpectedDelays
{
    double preDelay;
    double earlyL[4], earlyR[4];
    double springL[3], springR[3];
};

ExpectedDelays expectedDelays (int type, double fs)
{
    const auto& v = reference::voicings[type];
    ExpectedDelays e {};
    e.preDelay = v.preDelayMs / 1000.0 * fs;

    for (int k = 0; k < 4; ++k)
    {
        const double left = reference::tapTimesMs[k] * (double) v.earlyTimeScale / 1000.0 * fs;
        e.earlyL[k] = std::min (left, 9600.0);
        e.earlyR[k] = std::min (left * 1.07, 9600.0);
    }

    for (int s = 0; s < 3; ++s)
    {
        const double left = reference::springTimesMs[s] / 1000.0 * fs;
        e.springL[s] = std::min (left, 960.0);
        e.springR[s] = std::min (left * 1.05, 960.0);
    }

    return e;
}

void expectVoicingDelays (FernwellEngineProbe& probe, int type, double fs)
{
    const auto e = expectedDelays (type, fs);
    expectDelay (probe.preDelay (Side::left), e.preDelay, "pre-delay left");
    expectDelay (probe.preDelay (Side::right), e.preDelay, "pre-delay right");

    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE ("early tap " + juce::String ((int) k));
        expectDelay (probe.earlyLine (Side::left, k), e.earlyL[k], "left");
        expectDelay (probe.earlyLine (Side::right, k), e.earlyR[k], "right");
    }

    for (size_t s = 0; s < 3; ++s)
    {
        SCOPED_TRACE ("spring stage " + juce::String ((int) s));
        expectDelay (probe.springLine (Side::left, s), e.springL[s], "left");
        expectDelay (probe.springLine (Side::right, s), e.springR[s], "right");
    }
}
} // namespace

TEST (EngineDelayTimes, EveryLineOfEveryVoicingLandsWhereItsTimesSayAtEveryRate)
{
    const double rates[] { 44100.0, 48000.0, 96000.0, 176400.0, 192000.0 };
    FernwellAudioProcessor proc;
    FernwellEngineProbe probe (proc);

    for (double fs : rates)
    {
        proc.prepareToPlay (fs, 256);

        for (int type = 0; type < reference::numTypes; ++type)
        {
            SCOPED_TRACE ("type " + juce::String (type) + " at " + juce::String (fs) + " Hz");
            runOneBlock (proc, (float) type);
            expectVoicingDelays (probe, type, fs);
        }
    }
}

TEST (EngineDelayTimes, HandWorkedDelaysIncludingTheLimitOfTheLongestLines)
{
    // Numbers worked out by hand, so that a slip in the formula the table
    // test shares with the engine cannot hide.
    struct Case
    {
        int type;
        double fs;
        double preDelay;
        size_t tap;
        double tapLeft, tapRight;
        size_t stage;
        double springLeft, springRight;
    };

    // clang-format off
    const Case cases[] {
        { reference::hall,    48000.0,  2400.0, 0,   672.0,   719.04,  0,  72.0,   75.6   },
        { reference::hall,    48000.0,  2400.0, 3,  2208.0,  2362.56,  1, 110.4,  115.92  },
        { reference::spring,  48000.0,   960.0, 1,   264.0,   282.48,  2, 177.6,  186.48  },
        { reference::booth,   44100.0,   132.3, 0,    92.61,   99.0927, 0, 66.15,  69.4575 },
        { reference::ambient, 192000.0, 6720.0, 2,  8160.0,  8731.2,   2, 710.4,  745.92  },
        { reference::ambient, 192000.0, 6720.0, 3,  9600.0,  9600.0,   0, 288.0,  302.4   },  // 11040 and 11812.8 asked for
        { reference::ambient, 176400.0, 6174.0, 3,  9600.0,  9600.0,   1, 405.72, 426.006 },  // 10143 and 10853.01 asked for
        { reference::hall,    192000.0, 9600.0, 3,  8832.0,  9450.24,  2, 710.4,  745.92  },  // the longest tap that fits
    };
    // clang-format on

    FernwellAudioProcessor proc;
    FernwellEngineProbe probe (proc);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.type) + " at " + juce::String (c.fs) + " Hz");
        proc.prepareToPlay (c.fs, 256);
        runOneBlock (proc, (float) c.type);

        expectDelay (probe.preDelay (Side::left), c.preDelay, "pre-delay");
        expectDelay (probe.earlyLine (Side::left, c.tap), c.tapLeft, "early left");
        expectDelay (probe.earlyLine (Side::right, c.tap), c.tapRight, "early right");
        expectDelay (probe.springLine (Side::left, c.stage), c.springLeft, "spring left");
        expectDelay (probe.springLine (Side::right, c.stage), c.springRight, "spring right");
    }
}

TEST (EngineDelayTimes, TheFirstBlockAfterPrepareRebuildsTheVoicingForTheNewRate)
{
    // TYPE never changes here: only the fresh preparation can move the taps.
    struct Case
    {
        double firstRate, secondRate;
        int type;
    };
    // clang-format off
    const Case cases[] { { 48000.0, 96000.0, reference::hall },
                         { 96000.0, 44100.0, reference::ambient },
                         { 48000.0, 48000.0, reference::spring } };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.firstRate) + " Hz, then " + juce::String (c.secondRate) + " Hz");
        FernwellAudioProcessor proc;
        FernwellEngineProbe probe (proc);

        proc.prepareToPlay (c.firstRate, 256);
        runOneBlock (proc, (float) c.type);
        expectVoicingDelays (probe, c.type, c.firstRate);

        proc.prepareToPlay (c.secondRate, 512);
        runOneBlock (proc, (float) c.type);
        expectVoicingDelays (probe, c.type, c.secondRate);
    }
}

TEST (EngineDelayTimes, TheTypeIsTheRawValueTruncatedTowardZeroAndLimited)
{
    // Each voicing has its own first-tap time, so the first left tap tells
    // which one the engine picked.
    struct Case
    {
        float raw;
        int type;
    };
    // clang-format off
    const Case cases[] { { -3.0f, reference::booth }, { -0.5f, reference::booth }, { 0.99f, reference::booth },
                         { 1.0f, reference::room }, { 2.5f, reference::hall }, { 3.999f, reference::spring },
                         { 4.0f, reference::plate }, { 5.0f, reference::ambient }, { 5.9f, reference::ambient },
                         { 6.0f, reference::ambient }, { 1000.0f, reference::ambient } };
    // clang-format on

    constexpr double fs = 48000.0;
    FernwellAudioProcessor proc;
    FernwellEngineProbe probe (proc);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("raw TYPE " + juce::String (c.raw));
        proc.prepareToPlay (fs, 256);
        runOneBlock (proc, c.raw);
        expectDelay (probe.earlyLine (Side::left, 0), expectedDelays (c.type, fs).earlyL[0], "first tap");
        expectDelay (probe.preDelay (Side::left), expectedDelays (c.type, fs).preDelay, "pre-delay");
    }
}
