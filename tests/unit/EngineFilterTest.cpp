// SPDX-License-Identifier: AGPL-3.0-or-later
// The three filters behind the reverb core: each one's response measured from
// an impulse through the processor's own filter and held against the
// audio-EQ cookbook design worked out here in double precision; when their
// coefficients are rebuilt; and when their state is (not) cleared.

#include <gtest/gtest.h>

#include "EngineMeasure.h"
#include "EngineProbe.h"
#include "ProcessorTestUtils.h"
#include "ReferenceChain.h"

using namespace fernwell::test;
using Duplicator = FernwellEngineProbe::Duplicator;
using Coeffs = juce::dsp::IIR::Coefficients<float>;

namespace
{
constexpr int responseLength = 1 << 16; // long enough for a 20 Hz high-pass at 192 kHz to die away

/** Runs one silent block with the given raw parameter values, so that
    processBlock itself makes its coefficient decisions. */
using RawValues = std::vector<std::pair<const char*, float>>;

void runBlockWith (FernwellAudioProcessor& proc, const RawValues& raw)
{
    for (const auto& [id, value] : raw)
        proc.apvts.getRawParameterValue (id)->store (value);

    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    process (proc, silence);
}

/** The impulse response of one of the engine's filters from a cleared state;
    both channels must give the same (one coefficient set). */
std::vector<float> impulseResponse (Duplicator& filter, int length = responseLength)
{
    filter.reset();
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    FernwellEngineProbe::process (filter, buffer);
    filter.reset();

    for (int i = 0; i < length; ++i)
        if (! juce::exactlyEqual (buffer.getSample (0, i), buffer.getSample (1, i)))
        {
            ADD_FAILURE() << "the channels differ at sample " << i;
            break;
        }

    const float* data = buffer.getReadPointer (0);
    return { data, data + length };
}

/** The impulse response of a filter built with a JUCE factory, run the same
    way (one block), for bit-for-bit comparison. */
std::vector<float> impulseResponse (Coeffs::Ptr coefficients, int length = 4096)
{
    juce::dsp::IIR::Filter<float> filter (coefficients);
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::dsp::AudioBlock<float> block (buffer);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
    const float* data = buffer.getReadPointer (0);
    return { data, data + length };
}

/** How far a float filter's measured response may stray from its design at
    one frequency: 0.02 dB, or the filter's own round-off (a few float ulps
    amplified by the recursive part, 1 / |A|), whichever is larger. Near DC at
    high sample rates the latter dominates: a second-order section in float
    cannot do better there, whoever builds its coefficients. */
double allowedError (const Biquad& design, double f, double fs)
{
    const double want = std::abs (design.responseAt (f, fs));
    return std::max ({ 0.0023 * want, 1.0e-6, 2.5e-7 / design.denominatorGain (f, fs) });
}

/** Holds a measured impulse response against a design, as complex values
    (magnitude and phase at once) at frequencies across the band. */
void expectResponse (const std::vector<float>& measured, const Biquad& design, double fs)
{
    for (double f : probeFrequencies (fs))
    {
        const auto got = responseAt (measured, f, fs);
        const auto want = design.responseAt (f, fs);
        EXPECT_LE (std::abs (got - want), allowedError (design, f, fs))
            << "at " << f << " Hz: measured " << 20.0 * std::log10 (std::abs (got)) << " dB, "
            << std::arg (got) << " rad; designed " << 20.0 * std::log10 (std::abs (want)) << " dB, "
            << std::arg (want) << " rad";
    }
}

struct NamedPoint
{
    double frequency, db;
};

/** A level the design promises at one frequency (a corner, a shelf, a peak). */
void expectPoint (const std::vector<float>& measured, const Biquad& design, NamedPoint p, double fs)
{
    const double want = std::abs (design.responseAt (p.frequency, fs));
    const double toleranceDb = std::max (0.02, 20.0 * std::log10 (1.0 + allowedError (design, p.frequency, fs) / want));
    EXPECT_NEAR (magnitudeDbAt (measured, p.frequency, fs), p.db, toleranceDb) << "at " << p.frequency << " Hz";
}
} // namespace

//==============================================================================
TEST (EngineFilters, EachVoicingsToneFilterHasItsDesignedResponse)
{
    struct Case
    {
        int type;
        NamedPoint point;
    };
    // clang-format off
    const Case cases[] {
        { reference::booth,   { 150.0, 20.0 * std::log10 (0.707) } },   // high-pass, Q 0.707: -3.01 dB at its frequency
        { reference::room,    { 1000.0, 0.0 } },                       // the 1 kHz all-pass it holds (and never runs)
        { reference::hall,    { 3000.0, -1.0 } },                      // shelves: half their gain at their frequency
        { reference::spring,  { 800.0, 4.0 } },                        // the +4 dB bell at its centre
        { reference::plate,   { 5000.0, 1.5 } },
        { reference::ambient, { 2500.0, -1.5 } },
    };
    // clang-format on

    const double rates[] { 44100.0, 48000.0, 96000.0, 192000.0 };
    FernwellAudioProcessor proc;
    FernwellEngineProbe probe (proc);

    for (double fs : rates)
    {
        proc.prepareToPlay (fs, 64);

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("type " + juce::String (c.type) + " at " + juce::String (fs) + " Hz");
            const auto& v = reference::voicings[c.type];
            runBlockWith (proc, { { "TYPE", (float) c.type } });

            Biquad design {};
            switch (v.toneKind)
            {
                case reference::allPassTone: design = cookbook::allPass (fs, 1000.0, cookbook::butterworthQ); break;
                case reference::highShelfTone: design = cookbook::highShelf (fs, v.toneFrequencyHz, v.toneQ, v.toneGainDb); break;
                case reference::peakTone: design = cookbook::peak (fs, v.toneFrequencyHz, v.toneQ, v.toneGainDb); break;
                case reference::highPassTone: design = cookbook::highPass (fs, v.toneFrequencyHz, v.toneQ); break;
                case reference::lowShelfTone: FAIL() << "no voicing uses a low shelf";
            }

            const auto measured = impulseResponse (probe.toneFilter());
            expectResponse (measured, design, fs);
            expectPoint (measured, design, c.point, fs);

            if (v.toneKind == reference::highShelfTone)
                expectPoint (measured, design, { fs / 2.0 - 1.0, v.toneGainDb }, fs); // the full shelf at Nyquist
        }
    }
}

//==============================================================================
TEST (EngineFilters, CharacterSweepsAWarmLowPassAndABrightShelf)
{
    struct Case
    {
        double fs;
        float character;
        Biquad design;
        NamedPoint point;
    };

    const double q = cookbook::butterworthQ;
    // clang-format off
    const Case cases[] {
        // Warm: 20 kHz just below -0.5, 2 kHz at -100; -3 dB at the corner.
        { 48000.0,  -0.6f,  cookbook::lowPass (48000.0, 20000.0, q),  { 20000.0, -3.0103 } },
        { 44100.0,  -0.6f,  cookbook::lowPass (44100.0, 20000.0, q),  { 20000.0, -3.0103 } },
        { 48000.0,  -50.0f, cookbook::lowPass (48000.0, 2000.0 + 18000.0 * 50.0 / 99.0, q), { 2000.0 + 18000.0 * 50.0 / 99.0, -3.0103 } },
        { 48000.0, -100.0f, cookbook::lowPass (48000.0, 2000.0, q),   { 2000.0, -3.0103 } },
        { 96000.0, -100.0f, cookbook::lowPass (96000.0, 2000.0, q),   { 2000.0, -3.0103 } },
        // Below 40 kHz the top of the sweep stops at 0.49 x fs and stays a low-pass.
        { 32000.0,  -0.6f,  cookbook::lowPass (32000.0, 15680.0, q),  { 0.0, 0.0 } },
        { 32000.0,  -20.0f, cookbook::lowPass (32000.0, 15680.0, q),  { 15680.0, -3.0103 } },
        { 32000.0,  -40.0f, cookbook::lowPass (32000.0, 2000.0 + 18000.0 * 60.0 / 99.0, q), { 0.0, 0.0 } },
        { 22050.0,  -0.6f,  cookbook::lowPass (22050.0, 10804.5, q),  { 10804.5, -3.0103 } },
        { 22050.0, -100.0f, cookbook::lowPass (22050.0, 2000.0, q),   { 2000.0, -3.0103 } },
        // Bright: a 4 kHz shelf, Q 0.707, from about 0 dB to +6 dB.
        { 48000.0,   0.6f,  cookbook::highShelf (48000.0, 4000.0, 0.707, 0.036), { 23999.0, 0.036 } },
        { 48000.0,  50.0f,  cookbook::highShelf (48000.0, 4000.0, 0.707, 3.0),   { 4000.0, 1.5 } },
        { 48000.0, 100.0f,  cookbook::highShelf (48000.0, 4000.0, 0.707, 6.0),   { 23999.0, 6.0 } },
        { 192000.0, 100.0f, cookbook::highShelf (192000.0, 4000.0, 0.707, 6.0),  { 4000.0, 3.0 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("CHARACTER " + juce::String (c.character) + " at " + juce::String (c.fs) + " Hz");
        ASSERT_TRUE (c.design.isStable());

        FernwellAudioProcessor proc;
        FernwellEngineProbe probe (proc);
        proc.prepareToPlay (c.fs, 64);
        runBlockWith (proc, { { "CHARACTER", c.character } });

        const auto measured = impulseResponse (probe.characterFilter());
        expectResponse (measured, c.design, c.fs);
        expectPoint (measured, c.design, c.point, c.fs);

        // Stable: the response has died away long before the end.
        double tail = 0.0;
        for (size_t i = measured.size() / 2; i < measured.size(); ++i)
            tail += std::abs (measured[i]);
        EXPECT_LT (tail, 1.0e-6);
    }
}

TEST (EngineFilters, LowCutIsAButterworthHighPassThreeDecibelsDownAtItsFrequency)
{
    const double rates[] { 44100.0, 48000.0, 96000.0, 192000.0 };
    const float frequencies[] { 20.0f, 100.0f, 200.0f, 333.0f, 400.0f };
    FernwellAudioProcessor proc;
    FernwellEngineProbe probe (proc);

    for (double fs : rates)
    {
        proc.prepareToPlay (fs, 64);

        for (float f : frequencies)
        {
            SCOPED_TRACE (juce::String (f) + " Hz at " + juce::String (fs) + " Hz");
            runBlockWith (proc, { { "LPON", 1.0f }, { "LPFREQ", f } });
            const auto measured = impulseResponse (probe.lowCutFilter());
            const auto design = cookbook::highPass (fs, f, cookbook::butterworthQ);
            expectResponse (measured, design, fs);
            expectPoint (measured, design, { f, -3.0103 }, fs);
        }
    }
}

//==============================================================================
TEST (EngineFilters, CoefficientsAreRebuiltOnlyWhenTheirValueHasMovedFarEnough)
{
    // Raw values go straight into the parameters' atomics, block by block,
    // including values between the parameters' steps. The filter must then
    // hold exactly the coefficients the JUCE factory gives for the value of
    // the last rebuild.
    enum class Filter
    {
        character,
        lowCut
    };

    struct Case
    {
        const char* what;
        Filter filter;
        std::vector<RawValues> blocks;
        float builtFor;
    };

    // clang-format off
    const Case cases[] {
        { "-50 then -50.05 keeps -50",          Filter::character, { { { "CHARACTER", -50.0f } }, { { "CHARACTER", -50.05f } } }, -50.0f },
        { "-50, -50.05, -50.15 rebuilds",       Filter::character, { { { "CHARACTER", -50.0f } }, { { "CHARACTER", -50.05f } }, { { "CHARACTER", -50.15f } } }, -50.15f },
        { "a slow drift rebuilds past 0.1",     Filter::character, { { { "CHARACTER", -50.0f } }, { { "CHARACTER", -50.06f } }, { { "CHARACTER", -50.12f } }, { { "CHARACTER", -50.18f } } }, -50.12f },
        { "30 then 30.05 keeps 30",             Filter::character, { { { "CHARACTER", 30.0f } }, { { "CHARACTER", 30.05f } } }, 30.0f },
        { "30 then 30.2 rebuilds",              Filter::character, { { { "CHARACTER", 30.0f } }, { { "CHARACTER", 30.2f } } }, 30.2f },
        { "-10 to 10 builds a 0.6 dB shelf",    Filter::character, { { { "CHARACTER", -10.0f } }, { { "CHARACTER", 10.0f } } }, 10.0f },
        { "back from neutral always rebuilds",  Filter::character, { { { "CHARACTER", -60.0f } }, { { "CHARACTER", 0.0f } }, { { "CHARACTER", -60.05f } } }, -60.05f },
        { "200 then 200.4 keeps 200",           Filter::lowCut, { { { "LPON", 1.0f }, { "LPFREQ", 200.0f } }, { { "LPFREQ", 200.4f } } }, 200.0f },
        { "200 then 200.6 rebuilds",            Filter::lowCut, { { { "LPON", 1.0f }, { "LPFREQ", 200.0f } }, { { "LPFREQ", 200.6f } } }, 200.6f },
        { "the first block on always builds",   Filter::lowCut, { { { "LPON", 1.0f }, { "LPFREQ", 200.4f } } }, 200.4f },
        { "0.5 Hz exactly keeps",               Filter::lowCut, { { { "LPON", 1.0f }, { "LPFREQ", 100.0f } }, { { "LPFREQ", 100.3f } }, { { "LPFREQ", 100.5f } } }, 100.0f },
        { "moves while off are caught up",      Filter::lowCut, { { { "LPON", 1.0f }, { "LPFREQ", 100.0f } }, { { "LPON", 0.0f }, { "LPFREQ", 300.0f } }, { { "LPON", 0.5f } } }, 300.0f },
        { "nothing is built while off",         Filter::lowCut, { { { "LPON", 1.0f }, { "LPFREQ", 100.0f } }, { { "LPON", 0.49f }, { "LPFREQ", 300.0f } } }, 100.0f },
    };
    // clang-format on

    constexpr double fs = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FernwellAudioProcessor proc;
        FernwellEngineProbe probe (proc);
        proc.prepareToPlay (fs, 64);

        for (const auto& block : c.blocks)
            runBlockWith (proc, block);

        Coeffs::Ptr expected;

        if (c.filter == Filter::lowCut)
            expected = Coeffs::makeHighPass (fs, c.builtFor);
        else if (c.builtFor < 0.0f)
            expected = Coeffs::makeLowPass (fs, reference::warmFrequency (c.builtFor, fs));
        else
            expected = Coeffs::makeHighShelf (fs, 4000.0f, 0.707f, reference::brightGain (c.builtFor));

        auto& filter = c.filter == Filter::lowCut ? probe.lowCutFilter() : probe.characterFilter();
        const auto measured = impulseResponse (filter, 4096);
        EXPECT_EQ (measured, impulseResponse (expected)) << "built for " << c.builtFor;
    }
}

//==============================================================================
TEST (EngineFilters, OnlyAChangeOfCharacterModeClearsTheCharacterFiltersState)
{
    struct Case
    {
        std::vector<float> afterwards;
        bool cleared;
    };
    // clang-format off
    const std::pair<float, Case> cases[] {
        { -60.0f, { { 60.0f }, true } },          // Warm to Bright
        { 60.0f,  { { -60.0f }, true } },         // Bright to Warm
        { -60.0f, { { 0.0f, -60.0f }, true } },   // through Neutral and back
        { -60.0f, { { -70.0f }, false } },        // a rebuild within Warm
        { 60.0f,  { { 75.0f }, false } },         // a rebuild within Bright
        { -60.0f, { { -60.05f }, false } },       // no rebuild at all
    };
    // clang-format on

    constexpr double fs = 48000.0;

    for (const auto& [start, c] : cases)
    {
        SCOPED_TRACE ("from " + juce::String (start) + " to " + juce::String (c.afterwards.back()));
        FernwellAudioProcessor proc;
        FernwellEngineProbe probe (proc);
        proc.prepareToPlay (fs, 512);
        proc.apvts.getRawParameterValue ("CHARACTER")->store (start);

        // Loud blocks leave the filter ringing.
        juce::AudioBuffer<float> loud (2, 512);
        for (int i = 0; i < 8; ++i)
        {
            fillNoise (loud, i, 0.9f);
            process (proc, loud);
        }

        for (float character : c.afterwards)
            probe.updateCharacterFilter (character);

        // What the filter still holds comes out when nothing goes in.
        juce::AudioBuffer<float> silence (2, 256);
        silence.clear();
        FernwellEngineProbe::process (probe.characterFilter(), silence);
        const float ringing = silence.getMagnitude (0, 256);

        if (c.cleared)
        {
            EXPECT_EQ (ringing, 0.0f);
        }
        else
        {
            EXPECT_GT (ringing, 1.0e-6f);
        }
    }
}

TEST (EngineFilters, TheLowCutKeepsItsStateWhileSwitchedOff)
{
    // Two processors take the same loud blocks with the low cut on; one then
    // has it off for a while (the wet signal carries on). Both filters must
    // still hold the same ringing: switching off touches nothing.
    constexpr double fs = 48000.0;
    FernwellAudioProcessor kept, pausing;

    for (auto* proc : { &kept, &pausing })
    {
        proc->prepareToPlay (fs, 512);
        setParameters (*proc, { { "LPON", 1.0f }, { "LPFREQ", 150.0f }, { "WET", 100.0f } });
    }

    juce::AudioBuffer<float> loud (2, 512);

    for (int i = 0; i < 6; ++i)
        for (auto* proc : { &kept, &pausing })
        {
            fillNoise (loud, i, 0.9f);
            process (*proc, loud);
        }

    setParameters (pausing, { { "LPON", 0.0f }, { "LPFREQ", 150.0f } });

    for (int i = 0; i < 6; ++i)
    {
        fillNoise (loud, 100 + i, 0.9f);
        process (pausing, loud);
    }

    std::vector<float> ringing[2];
    int index = 0;

    for (auto* proc : { &kept, &pausing })
    {
        FernwellEngineProbe probe (*proc);
        juce::AudioBuffer<float> silence (2, 1024);
        silence.clear();
        FernwellEngineProbe::process (probe.lowCutFilter(), silence);
        ringing[index++].assign (silence.getReadPointer (0), silence.getReadPointer (0) + 1024);
    }

    EXPECT_GT (*std::max_element (ringing[0].begin(), ringing[0].end()), 1.0e-6f);
    EXPECT_EQ (ringing[0], ringing[1]);
}
