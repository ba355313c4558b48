// SPDX-License-Identifier: AGPL-3.0-or-later
// The early stage in front of the reverb core: pre-delay, four reflections a
// side, the spring stages and the two modulators, driven through the
// processor's own stage and measured from what comes out.

#include <gtest/gtest.h>

#include "EngineMeasure.h"
#include "EngineProbe.h"
#include "ProcessorTestUtils.h"
#include "ReferenceChain.h"

#include <numbers>

using namespace fernwell::test;
using Side = FernwellEngineProbe::Side;

namespace
{
constexpr double pi = std::numbers::pi;

/** Prepares at `fs` and lets one silent one-sample block through with the
    voicing selected, so that the processor itself has rebuilt the voicing and
    set the pre-delay. The modulators have moved on by that one sample. */
void prime (FernwellAudioProcessor& proc, double fs, int type, int maxBlock = 512)
{
    proc.prepareToPlay (fs, maxBlock);
    proc.apvts.getRawParameterValue ("TYPE")->store ((float) type);
    juce::AudioBuffer<float> one (2, 1);
    one.clear();
    process (proc, one);
}

constexpr int primedSamples = 1;

/** Adds a unit impulse that went through two linearly interpolated delays in
    series (each spreads over two neighbouring samples). */
void addTwiceDelayed (std::vector<double>& out, double first, double second, double gain)
{
    const double f1 = std::floor (first), f2 = std::floor (second);
    const double w1[2] { 1.0 - (first - f1), first - f1 };
    const double w2[2] { 1.0 - (second - f2), second - f2 };

    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
        {
            const auto index = (size_t) (f1 + f2) + (size_t) (i + j);

            if (index < out.size())
                out[index] += gain * w1[i] * w2[j];
        }
}

/** The gain a modulator applies to output sample n of a stretch that starts
    `before` samples after preparation (the phase advances before use). */
double modulationGain (int type, double fs, long long n, int before, bool rightSide)
{
    const double step = (double) (before + n + 1);

    if (type == reference::hall || type == reference::ambient || type == reference::spring)
    {
        const double phase = std::fmod (step * 2.0 * pi * reference::voicings[type].modRateHz / fs, 2.0 * pi);
        return 1.0 + 0.03 * std::sin (phase + (rightSide ? 0.5 : 0.0));
    }

    if (type == reference::plate)
        return 1.0 + 0.08 * std::sin (std::fmod (step * 2.0 * pi * 1500.0 / fs, 2.0 * pi));

    return 1.0;
}

/** A sine riding on a constant, as the modulators make of a constant input. */
struct Wobble
{
    double rateHz = 0.0, depth = 0.0, phase = 0.0;
};

Wobble measureWobble (const std::vector<float>& signal, size_t start, double fs)
{
    const auto first = signal.begin() + (long) start;
    const auto [lo, hi] = std::minmax_element (first, signal.end());
    const double middle = 0.5 * ((double) *lo + (double) *hi);

    std::vector<double> y;
    for (auto it = first; it != signal.end(); ++it)
        y.push_back ((double) *it / middle - 1.0);

    // Upward zero crossings, placed between samples by linear interpolation.
    std::vector<double> crossings;
    for (size_t n = 1; n < y.size(); ++n)
        if (y[n - 1] < 0.0 && y[n] >= 0.0)
            crossings.push_back ((double) (n - 1) + y[n - 1] / (y[n - 1] - y[n]));

    Wobble w;

    if (crossings.size() < 3)
        return w;

    const double period = (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
    w.rateHz = fs / period;

    // Depth and phase from a whole number of cycles.
    const auto from = (size_t) std::ceil (crossings.front());
    const auto to = from + (size_t) std::llround (period * (double) (crossings.size() - 1));
    const double omega = 2.0 * pi / period;
    double a = 0.0, b = 0.0;

    for (size_t n = from; n < to; ++n)
    {
        a += y[n] * std::sin (omega * (double) (n + start));
        b += y[n] * std::cos (omega * (double) (n + start));
    }

    a *= 2.0 / (double) (to - from);
    b *= 2.0 / (double) (to - from);
    w.depth = std::hypot (a, b);
    w.phase = std::atan2 (b, a);
    return w;
}

double wrapPhase (double x)
{
    return std::remainder (x, 2.0 * pi);
}
} // namespace

//==============================================================================
TEST (EngineEarlyStage, FastPathGivesThePerSampleStepsSamplesForEveryTypeAndBlockPattern)
{
    // The processor runs each line over the whole block in turn; the reference
    // does the same steps sample by sample. The two must agree exactly,
    // whatever the block sizes and wherever the voicing changes.
    struct Pattern
    {
        const char* name;
        std::vector<int> sizes; // cycled
        bool mono;
    };

    // clang-format off
    const Pattern patterns[] { { "1", { 1 }, false },     { "7", { 7 }, false },    { "64", { 64 }, false },
                               { "512", { 512 }, false }, { "varying", { 1, 300, 7, 512, 64, 33, 2, 129 }, false },
                               { "varying, mono", { 5, 512, 96 }, true } };
    // clang-format on

    // The voicing switches at block boundaries, visiting every type and
    // returning to some, so every change of stage set is crossed.
    const int typeOrder[] { 0, 2, 3, 4, 1, 5, 3, 0, 4, 2, 5, 1, 3 };
    constexpr int samplesPerType = 2500;
    constexpr double fs = 48000.0;
    const int total = samplesPerType * (int) std::size (typeOrder);

    juce::AudioBuffer<float> input (2, total);
    fillNoise (input, 42, 0.8f);
    for (int ch = 0; ch < 2; ++ch)
        input.clear (ch, total / 3, 3000); // silence for a stretch: the modulators keep turning

    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE (std::string ("blocks of ") + pattern.name);

        FernwellAudioProcessor proc;
        FernwellEngineProbe probe (proc);
        proc.prepareToPlay (fs, 512);

        reference::EarlyStage ref;
        ref.prepare ({ fs, 512, 2 });

        std::vector<float> outL ((size_t) total), outR ((size_t) total);
        int lastType = -1;
        size_t sizeIndex = 0;

        const float* left = input.getReadPointer (0);
        const float* right = pattern.mono ? left : input.getReadPointer (1);

        for (int start = 0; start < total;)
        {
            const int n = juce::jmin (pattern.sizes[sizeIndex++ % pattern.sizes.size()], total - start);
            const int type = typeOrder[start / samplesPerType];

            if (type != lastType)
            {
                probe.rebuildTypeSettings (type);
                ref.setType (type);
                lastType = type;
            }

            // What processBlock does for the pre-delay on every block.
            const auto preDelay = (float) (reference::voicings[type].preDelayMs / 1000.0f * fs);
            probe.preDelay (Side::left).setDelay (preDelay);
            probe.preDelay (Side::right).setDelay (preDelay);
            ref.setPreDelay (preDelay);

            probe.runEarlyStage (type, left + start, right + start, outL.data() + start, outR.data() + start, n);

            for (int j = start; j < start + n; ++j)
            {
                const auto [sL, sR] = ref.processSample (left[j], right[j], type);
                ASSERT_EQ (outL[(size_t) j], sL) << "left, sample " << j << ", type " << type;
                ASSERT_EQ (outR[(size_t) j], sR) << "right, sample " << j << ", type " << type;
            }

            start += n;
        }
    }
}

//==============================================================================
TEST (EngineEarlyStage, AnImpulseComesOutAsThePreDelayedDirectSoundAndFourWeightedTaps)
{
    // Expected: the direct sound after the pre-delay, then each tap k at
    // pre-delay + tap time with gain earlyLevel x tapGain[k], fractional
    // delays split between neighbouring samples; all of it scaled by the
    // modulator's gain of that sample. The spring voicing is taken apart below.
    const double rates[] { 44100.0, 48000.0, 96000.0 };
    const int types[] { reference::booth, reference::room, reference::hall, reference::plate, reference::ambient };

    for (double fs : rates)
        for (int type : types)
        {
            SCOPED_TRACE ("type " + juce::String (type) + " at " + juce::String (fs) + " Hz");
            const auto& v = reference::voicings[type];
            const double preDelay = v.preDelayMs / 1000.0 * fs;
            const int length = (int) (preDelay + 23.0 * v.earlyTimeScale / 1000.0 * fs * 1.07) + 16;

            std::vector<double> expectL ((size_t) length), expectR ((size_t) length);
            addTwiceDelayed (expectL, preDelay, 0.0, 1.0);
            addTwiceDelayed (expectR, preDelay, 0.0, 1.0);

            for (int k = 0; k < 4; ++k)
            {
                const double tapL = reference::tapTimesMs[k] * (double) v.earlyTimeScale / 1000.0 * fs;
                const double gain = (double) v.earlyLevel * reference::tapGains[k];
                addTwiceDelayed (expectL, preDelay, tapL, gain);
                addTwiceDelayed (expectR, preDelay, tapL * 1.07, gain);
            }

            FernwellAudioProcessor proc;
            FernwellEngineProbe probe (proc);
            prime (proc, fs, type);

            std::vector<float> impulse ((size_t) length), outL ((size_t) length), outR ((size_t) length);
            impulse[0] = 1.0f;
            probe.runEarlyStage (type, impulse.data(), impulse.data(), outL.data(), outR.data(), length);

            const int firstOut = (int) std::floor (preDelay);
            EXPECT_EQ (std::count_if (outL.begin(), outL.begin() + firstOut, [] (float x) { return std::abs (x) > 0.0f; }), 0)
                << "nothing before the pre-delay";

            for (int n = 0; n < length; ++n)
            {
                const double gL = modulationGain (type, fs, n, primedSamples, false);
                const double gR = modulationGain (type, fs, n, primedSamples, true);
                ASSERT_NEAR (outL[(size_t) n], expectL[(size_t) n] * gL, 1.0e-4) << "left, sample " << n;
                ASSERT_NEAR (outR[(size_t) n], expectR[(size_t) n] * gR, 1.0e-4) << "right, sample " << n;
            }
        }
}

//==============================================================================
TEST (EngineEarlyStage, SpringStagesFollowTheirDifferenceEquation)
{
    // Each stage: d = line output; line input x + g d; output d + g (x - g d)
    // with g = 0.6, so y = g x + (1 - g^2) d and d = z^-D (x + g d):
    //     H(z) = (g + (1 - 2 g^2) z^-D) / (1 - g z^-D).
    // An impulse leaves all three stages as g^3 = 0.216 at once. A single
    // stage passes an impulse's energy unchanged (g^2 + (1 - g^2)^2 / (1 - g^2)
    // = 1), but this is not a flat all-pass: its gain swings between 2.2 at
    // multiples of fs / D and 0.2 half-way between.
    //
    // At 200 kHz every stage's delay is a whole number of samples (left 300,
    // 460, 740; right 315, 483, 777), so the measured response can be held
    // against H exactly. The stages are isolated by voicing the processor as
    // Booth (the spring delays are set for every type, and Booth leaves the
    // slow modulator standing at phase 0) and running the early stage with
    // the spring switch on and no early reflections.
    constexpr double fs = 200000.0;
    constexpr double g = 0.6;
    FernwellAudioProcessor proc;
    FernwellEngineProbe probe (proc);
    prime (proc, fs, reference::booth);

    auto springsOnly = FernwellAudioProcessor::typePresets[(size_t) reference::spring];
    springsOnly.earlyLevel = 0.0f;

    constexpr int length = 1 << 16;
    std::vector<float> impulse ((size_t) length), outL ((size_t) length), outR ((size_t) length);
    impulse[0] = 1.0f;
    probe.runEarlyStage (springsOnly, reference::spring, impulse.data(), impulse.data(), outL.data(), outR.data(), length);

    const int preDelay = 600;                             // Booth's 3 ms
    const double rightGain = 1.0 + 0.03 * std::sin (0.5); // the slow modulator at a standstill

    EXPECT_NEAR (outL[preDelay], 0.216, 1.0e-6);
    EXPECT_NEAR (outR[preDelay], 0.216 * rightGain, 1.0e-6);
    EXPECT_EQ (std::count_if (outL.begin(), outL.begin() + preDelay, [] (float x) { return std::abs (x) > 0.0f; }), 0);

    auto expected = [&] (const double (&delays)[3], double f) {
        std::complex<double> h (1.0);

        for (double d : delays)
        {
            const auto zd = std::polar (1.0, -2.0 * pi * f / fs * d);
            h *= (g + (1.0 - 2.0 * g * g) * zd) / (1.0 - g * zd);
        }

        return std::abs (h);
    };

    const double left[3] { 300.0, 460.0, 740.0 }, right[3] { 315.0, 483.0, 777.0 };
    const double frequencies[] { 0.0, 111.0, 333.3, 500.0, 666.7, 1000.0, 1234.5, 2500.0, 7000.0, 31000.0 };

    for (double f : frequencies)
    {
        SCOPED_TRACE ("at " + juce::String (f) + " Hz");
        EXPECT_NEAR (std::abs (responseAt (outL, f, fs)), expected (left, f), 2.0e-3);
        EXPECT_NEAR (std::abs (responseAt (outR, f, fs)) / rightGain, expected (right, f), 2.0e-3);
    }

    EXPECT_NEAR (expected (left, 0.0), 2.2 * 2.2 * 2.2, 1.0e-9); // what a constant input meets
}

//==============================================================================
TEST (EngineEarlyStage, ModulatorsSwingAConstantInputAtTheirDepthAndRate)
{
    // A constant input settles to a constant behind the taps (and springs),
    // so all that moves is the modulator: 1 + 0.03 sin at the voicing's rate
    // with the right side 0.5 rad ahead, or Plate's 1 + 0.08 sin at 1500 Hz,
    // the same on both sides. The phase is a float that grows by a tiny step
    // (20 microradians for Hall at 48 kHz) and each addition rounds, so the
    // slow rates come out a few tenths of a percent off (Hall at 48 kHz:
    // 0.14959 Hz); the tolerance on the rate allows for that.
    struct Case
    {
        int type;
        double fs, seconds, rate, depth, rightAhead;
    };
    // clang-format off
    const Case cases[] { { reference::hall,    48000.0, 22.0, 0.15,   0.03, 0.5 },
                         { reference::spring,  48000.0,  1.5, 4.5,    0.03, 0.5 },
                         { reference::ambient, 44100.0,  9.0, 0.4,    0.03, 0.5 },
                         { reference::plate,   48000.0,  0.2, 1500.0, 0.08, 0.0 },
                         { reference::plate,   44100.0,  0.2, 1500.0, 0.08, 0.0 } };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.type) + " at " + juce::String (c.fs) + " Hz");
        FernwellAudioProcessor proc;
        FernwellEngineProbe probe (proc);
        prime (proc, c.fs, c.type, 4096);

        const auto length = (size_t) (c.seconds * c.fs);
        std::vector<float> dc (length, 0.1f), outL (length), outR (length);
        probe.runEarlyStage (c.type, dc.data(), dc.data(), outL.data(), outR.data(), (int) length);

        const auto settled = (size_t) (0.15 * c.fs); // longest pre-delay + tap, and the springs' ringing
        const auto left = measureWobble (outL, settled, c.fs);
        const auto right = measureWobble (outR, settled, c.fs);

        EXPECT_NEAR (left.rateHz, c.rate, c.rate * 6.0e-3);
        EXPECT_NEAR (right.rateHz, c.rate, c.rate * 6.0e-3);
        EXPECT_NEAR (left.depth, c.depth, 3.0e-4);
        EXPECT_NEAR (right.depth, c.depth, 3.0e-4);
        EXPECT_NEAR (wrapPhase (right.phase - left.phase), c.rightAhead, 5.0e-3);
    }
}

TEST (EngineEarlyStage, ModulatorsKeepTurningThroughSilence)
{
    // An impulse after a stretch of silence meets the modulator where it has
    // got to, not where it started.
    struct Case
    {
        int type;
        int silence;
    };
    // clang-format off
    const Case cases[] { { reference::plate, 1000 }, { reference::plate, 4321 },
                         { reference::hall, 96000 }, { reference::ambient, 30000 } };
    // clang-format on
    constexpr double fs = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.type) + " after " + juce::String (c.silence) + " silent samples");
        FernwellAudioProcessor proc;
        FernwellEngineProbe probe (proc);
        prime (proc, fs, c.type);

        const int preDelay = (int) (reference::voicings[c.type].preDelayMs / 1000.0 * fs); // whole samples at 48 kHz
        const int length = c.silence + preDelay + 1;
        std::vector<float> input ((size_t) length), outL ((size_t) length), outR ((size_t) length);
        input[(size_t) c.silence] = 1.0f;
        probe.runEarlyStage (c.type, input.data(), input.data(), outL.data(), outR.data(), length);

        const auto at = (long long) (c.silence + preDelay);
        const double running = modulationGain (c.type, fs, at, primedSamples, false);
        const double restarted = modulationGain (c.type, fs, preDelay, primedSamples, false);
        ASSERT_GT (std::abs (running - restarted), 0.01) << "the case must tell the two apart";
        EXPECT_NEAR (outL[(size_t) at], running, 1.0e-3);
        EXPECT_NEAR (outR[(size_t) at], modulationGain (c.type, fs, at, primedSamples, true), 1.0e-3);
    }
}
