// SPDX-License-Identifier: AGPL-3.0-or-later
// The whole processor held sample for sample against the plain reference
// chain (ReferenceChain.h) over a table of settings, layouts, rates and block
// patterns. Any fault of order, of a limit, of a threshold or of state kept
// or lost across blocks shows up here as the first sample that differs.

#include <gtest/gtest.h>

#include "EngineProbe.h"
#include "ProcessorTestUtils.h"
#include "ReferenceChain.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>

using namespace fernwell::test;
using reference::Settings;

namespace
{
struct Scenario
{
    std::string name;
    double fs = 48000.0;
    int inputs = 2, outputs = 2; // the bus layout
    int channels = 2;            // channels of the blocks the host sends
    std::vector<int> blockSizes { 64, 512, 7, 300, 1, 129 };
    int maxBlock = 512;
    double seconds = 0.6;
    double signalStart = 0.0;    // noise from here ...
    double signalSeconds = 0.25; // ... for this long, then silence for the tail
    std::function<Settings (int block)> settings;
    bool nonFinite = false;                            // sprinkle NaN and infinities into the input
    std::vector<std::pair<double, double>> moreBursts; // further noise: start, length in seconds
    std::vector<double> restingAt;                     // the block holding each of these moments leaves the wet path idle
};

Settings ofType (int type)
{
    Settings s;
    s.type = (float) type;
    return s;
}

void storeRaw (FernwellAudioProcessor& proc, const Settings& s)
{
    // clang-format off
    const std::pair<const char*, float> values[] { { "TYPE", s.type }, { "CHARACTER", s.character }, { "WET", s.wet },
                                                   { "DRY", s.dry }, { "DECAY", s.decay }, { "SIZE", s.size },
                                                   { "LPFREQ", s.lpFreq }, { "LPON", s.lpOn } };
    // clang-format on

    for (const auto& [id, value] : values)
        proc.apvts.getRawParameterValue (id)->store (value);
}

juce::AudioBuffer<float> makeInput (const Scenario& sc)
{
    const int total = (int) (sc.seconds * sc.fs);
    juce::AudioBuffer<float> input (sc.channels, total);
    input.clear();
    juce::AudioBuffer<float> noise (input.getArrayOfWritePointers(), sc.channels,
                                    (int) (sc.signalStart * sc.fs), (int) (sc.signalSeconds * sc.fs));
    fillNoise (noise, 7, 0.7f);

    for (const auto& [start, length] : sc.moreBursts)
    {
        juce::AudioBuffer<float> burst (input.getArrayOfWritePointers(), sc.channels, (int) (start * sc.fs), (int) (length * sc.fs));
        fillNoise (burst, (int) (start * 1000.0), 0.5f);
    }

    if (sc.nonFinite)
    {
        const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() };

        for (int i = 0; i < 40; ++i)
            input.setSample (i % sc.channels, (i * 2731) % total, bad[i % 3]);
    }

    return input;
}

void runScenario (const Scenario& sc)
{
    SCOPED_TRACE (sc.name);

    FernwellAudioProcessor proc;
    ASSERT_TRUE (setLayout (proc, sc.inputs, sc.outputs));
    proc.prepareToPlay (sc.fs, sc.maxBlock);

    reference::Chain ref;
    ref.prepare (sc.fs, sc.maxBlock, sc.inputs, sc.outputs);
    const FernwellEngineProbe probe (proc);

    const auto input = makeInput (sc);
    auto fromProcessor = input;
    auto fromReference = input;
    const int total = input.getNumSamples();
    int block = 0;

    for (int start = 0; start < total; ++block)
    {
        const int n = juce::jmin (sc.blockSizes[(size_t) block % sc.blockSizes.size()], total - start);
        const auto settings = sc.settings (block);
        storeRaw (proc, settings);

        juce::AudioBuffer<float> a (fromProcessor.getArrayOfWritePointers(), sc.channels, start, n);
        juce::AudioBuffer<float> b (fromReference.getArrayOfWritePointers(), sc.channels, start, n);
        process (proc, a);
        ref.process (b, settings);

        // Bit for bit: the same value is not enough where a zero's sign differs.
        for (int ch = 0; ch < sc.channels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (a.getSample (ch, i)), std::bit_cast<std::uint32_t> (b.getSample (ch, i)))
                    << a.getSample (ch, i) << " for " << b.getSample (ch, i) << " in channel " << ch << ", sample "
                    << start + i << " (block " << block << ", " << n << " long)";

        ASSERT_EQ (proc.outputLevelDb.load(), ref.outputLevelDb) << "block " << block;

        for (double moment : sc.restingAt)
        {
            const auto at = (int) (moment * sc.fs);
            ASSERT_TRUE (at < start || at >= start + n || probe.wetPathRested())
                << "the wet path still runs at " << moment << " s (block " << block << ")";
        }

        start += n;
    }

    // Where the reverb is mixed in, the scenario must have made some, or it
    // proves little.
    if (sc.settings (block - 1).wet > 0.0f)
    {
        const int tailStart = (int) ((sc.signalStart + sc.signalSeconds) * sc.fs);
        ASSERT_GT (fromProcessor.getMagnitude (tailStart, total - tailStart), 0.0f) << "no tail";
    }
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> list;

    auto add = [&list] (std::string name, std::function<Settings (int)> settings, auto&&... tweaks) {
        Scenario sc;
        sc.name = std::move (name);
        sc.settings = std::move (settings);
        (tweaks (sc), ...);
        list.push_back (std::move (sc));
    };

    // clang-format off
    // Every voicing at its defaults, at 48 and 44.1 kHz.
    for (int t = 0; t < reference::numTypes; ++t)
    {
        add ("type " + std::to_string (t), [t] (int) { return ofType (t); });
        add ("type " + std::to_string (t) + " at 44.1 kHz", [t] (int) { return ofType (t); },
             [] (Scenario& sc) { sc.fs = 44100.0; sc.blockSizes = { 441, 100, 3 }; });
    }

    // The voicing changing at block boundaries, through every pair of types.
    add ("type changing every block", [] (int b) { return ofType ((b * 5 + b / 6) % 6); },
         [] (Scenario& sc) { sc.blockSizes = { 100, 1, 37, 512 }; });
    add ("Hall, Room while the tail rings, Hall again", [] (int b) { return ofType (b < 20 ? 2 : b < 40 ? 1 : 2); },
         [] (Scenario& sc) { sc.blockSizes = { 256 }; });
    add ("modulated voicings after long silence", [] (int b) { return ofType (b < 30 ? 1 : b < 60 ? 4 : 5); },
         [] (Scenario& sc) { sc.signalStart = 0.5; sc.signalSeconds = 0.3; sc.seconds = 1.5; sc.blockSizes = { 512, 480 }; });

    // CHARACTER: each mode, a full sweep through all three, and a slow drift
    // between the parameter's steps.
    for (float c : { -60.0f, -0.5f, 0.0f, 0.5f, 70.0f, -100.0f, 100.0f })
        add ("CHARACTER " + std::to_string (c), [c] (int) { auto s = ofType (2); s.character = c; return s; });

    add ("CHARACTER sweeping warm to bright", [] (int b) { auto s = ofType (4); s.character = -100.0f + 2.37f * (float) b; return s; },
         [] (Scenario& sc) { sc.blockSizes = { 128, 64 }; sc.seconds = 1.0; });
    add ("CHARACTER drifting by 0.03", [] (int b) { auto s = ofType (5); s.character = -50.0f - 0.03f * (float) b; return s; },
         [] (Scenario& sc) { sc.blockSizes = { 32 }; });
    add ("Warm at the top of its sweep at 32 kHz", [] (int) { auto s = ofType (0); s.character = -0.6f; return s; },
         [] (Scenario& sc) { sc.fs = 32000.0; sc.blockSizes = { 320 }; });
    add ("Warm at 22.05 kHz, moving", [] (int b) { auto s = ofType (3); s.character = -1.0f - 3.1f * (float) (b % 40); return s; },
         [] (Scenario& sc) { sc.fs = 22050.0; sc.blockSizes = { 220, 17 }; });

    // The low cut: on, toggling (state kept while off), and moving.
    add ("low cut on", [] (int) { auto s = ofType (1); s.lpOn = 1.0f; s.lpFreq = 120.0f; return s; });
    add ("low cut toggling", [] (int b) { auto s = ofType (2); s.lpOn = (b / 4) % 2 == 0 ? 1.0f : 0.0f; s.lpFreq = 300.0f; return s; },
         [] (Scenario& sc) { sc.blockSizes = { 200 }; });
    add ("low cut moving by 0.37 Hz", [] (int b) { auto s = ofType (4); s.lpOn = 1.0f; s.lpFreq = 20.0f + 0.37f * (float) b; return s; },
         [] (Scenario& sc) { sc.blockSizes = { 48 }; });
    add ("low cut moving while off", [] (int b) { auto s = ofType (5); s.lpOn = b % 7 < 3 ? 1.0f : 0.0f; s.lpFreq = 400.0f - 4.0f * (float) (b % 95); return s; },
         [] (Scenario& sc) { sc.blockSizes = { 100 }; });
    // clang-format on

    // DECAY and SIZE at their ends, where the core's settings are limited.
    add ("Ambient, DECAY 2, SIZE 100", [] (int) { auto s = ofType (5); s.decay = 2.0f; s.size = 100.0f; return s; });
    add ("Booth, DECAY 0.5, SIZE 0", [] (int) { auto s = ofType (0); s.decay = 0.5f; s.size = 0.0f; return s; });
    add ("Hall, DECAY 2, SIZE 0", [] (int) { auto s = ofType (2); s.decay = 2.0f; s.size = 0.0f; return s; });
    add ("Spring, DECAY 0.5, SIZE 100", [] (int) { auto s = ofType (3); s.decay = 0.5f; s.size = 100.0f; return s; });
    add ("DECAY and SIZE moving", [] (int b) { auto s = ofType (b / 10 % 6); s.decay = 0.5f + 0.03f * (float) (b % 50); s.size = (float) (b * 7 % 101); return s; });

    // The mix.
    add ("WET 100, DRY 0", [] (int) { auto s = ofType (2); s.wet = 100.0f; s.dry = 0.0f; return s; });
    add ("WET 0, DRY 100", [] (int) { auto s = ofType (3); s.wet = 0.0f; s.dry = 100.0f; return s; });
    add ("WET and DRY moving", [] (int b) { auto s = ofType (1); s.wet = (float) (b * 13 % 101); s.dry = (float) (100 - b * 7 % 101); return s; });

    // Layouts and block shapes.
    auto everything = [] (int b) {
        Settings s;
        s.type = (float) (b / 8 % 6);
        s.character = b % 24 < 8 ? -40.0f : (b % 24 < 16 ? 0.0f : 40.0f);
        s.lpOn = b % 5 < 3 ? 1.0f : 0.0f;
        s.lpFreq = 80.0f + (float) (b % 9) * 30.0f;
        s.wet = 60.0f;
        s.dry = 70.0f;
        return s;
    };

    add ("mono", everything, [] (Scenario& sc) { sc.inputs = sc.outputs = sc.channels = 1; });
    add ("one input, two outputs", everything, [] (Scenario& sc) { sc.inputs = 1; });
    add ("three channels", everything, [] (Scenario& sc) { sc.inputs = sc.outputs = sc.channels = 3; });
    add ("four inputs, two outputs", everything, [] (Scenario& sc) { sc.inputs = 4; sc.channels = 4; });
    add ("three channels into a stereo preparation", everything, [] (Scenario& sc) { sc.channels = 3; });
    add ("mono blocks into a stereo preparation", everything, [] (Scenario& sc) { sc.channels = 1; });
    add ("blocks larger than prepared", everything, [] (Scenario& sc) { sc.maxBlock = 128; sc.blockSizes = { 100, 1000, 2048 }; });
    add ("at 96 kHz", everything, [] (Scenario& sc) { sc.fs = 96000.0; sc.blockSizes = { 960, 13 }; sc.seconds = 0.4; });
    add ("at 192 kHz", everything, [] (Scenario& sc) { sc.fs = 192000.0; sc.blockSizes = { 1024, 5 }; sc.seconds = 0.3; sc.maxBlock = 1024; });

    // Input that is not a number counts as silence, dry and wet.
    add ("NaN and infinities in the input", everything, [] (Scenario& sc) { sc.nonFinite = true; });
    add ("NaN and infinities, mono", everything, [] (Scenario& sc) { sc.nonFinite = true; sc.inputs = sc.outputs = sc.channels = 1; });

    return list;
}
} // namespace

TEST (EngineReferenceChain, TheProcessorGivesTheReferenceChainsSamplesForEverySettingAndLayout)
{
    for (const auto& sc : scenarios())
    {
        runScenario (sc);

        if (HasFatalFailure())
            return;
    }
}

//==============================================================================
namespace
{
/** Block settings from a function of time, for the block pattern, rate and
    length the scenario has. */
void setSettingsByTime (Scenario& sc, std::function<Settings (double seconds)> at)
{
    std::vector<double> starts;
    const int total = (int) (sc.seconds * sc.fs);

    for (int start = 0, block = 0; start < total; ++block)
    {
        starts.push_back (start / sc.fs);
        start += juce::jmin (sc.blockSizes[(size_t) block % sc.blockSizes.size()], total - start);
    }

    sc.settings = [starts = std::move (starts), at = std::move (at)] (int block) { return at (starts[(size_t) block]); };
}

/** Sound, then long silences with more sound between them. Every burst
    starts inside a block, and the blocks come in uneven sizes. */
Scenario silencesBetweenSounds (std::string name)
{
    Scenario sc;
    sc.name = std::move (name);
    sc.blockSizes = { 512, 256, 97, 480, 1, 333 };
    sc.seconds = 14.0;
    sc.signalSeconds = 0.25;
    sc.moreBursts = { { 5.0037, 0.2 }, { 10.0011, 0.2 } };
    return sc;
}

std::vector<Scenario> silenceScenarios()
{
    std::vector<Scenario> list;

    // Every voicing, with each parameter the engine remembers changed while
    // it rests: CHARACTER across its modes and within one, the low cut on,
    // moved and off, SIZE, DECAY and the mix, and the voicing itself.
    for (int t = 0; t < reference::numTypes; ++t)
    {
        auto sc = silencesBetweenSounds ("type " + std::to_string (t) + " resting between sounds");
        sc.restingAt = { 3.9, 4.95, 9.95, 13.95 };
        setSettingsByTime (sc, [t] (double s) {
            auto p = ofType (t);
            p.character = 30.0f;
            p.lpOn = 1.0f;
            p.lpFreq = 150.0f;
            p.wet = 60.0f;
            p.dry = 80.0f;

            // clang-format off
            if (s >= 4.0)  { p.character = -40.0f; p.lpFreq = 90.0f; }
            if (s >= 4.2)  { p.character = -20.0f; p.size = 80.0f; p.decay = 0.8f; p.wet = 90.0f; }
            if (s >= 4.4)  p.type = (float) ((t + 1) % reference::numTypes);
            if (s >= 4.6)  p.type = (float) t;
            if (s >= 8.5)  { p.character = 0.0f; p.lpOn = 0.0f; p.lpFreq = 300.0f; }
            if (s >= 9.0)  p.type = (float) ((t + 3) % reference::numTypes);
            if (s >= 9.5)  { p.character = 60.0f; p.lpOn = 1.0f; p.dry = 0.0f; }
            // clang-format on
            return p;
        });
        list.push_back (std::move (sc));
    }

    // A stage left holding sound when it went out of use must not be taken
    // for empty when it comes back in a silence: the springs under another
    // voicing, the tone filter under Room, the low cut while off.
    auto leftHolding = [&list] (std::string name, std::function<Settings (double)> at) {
        auto sc = silencesBetweenSounds (std::move (name));
        sc.restingAt = { 3.9, 9.95, 13.95 };
        setSettingsByTime (sc, std::move (at));
        list.push_back (std::move (sc));
    };

    leftHolding ("springs stopped ringing, back in the silence", [] (double s) {
        auto p = ofType (reference::spring);
        if (s >= 0.26 && s < 4.0) p.type = (float) reference::room;
        return p;
    });
    leftHolding ("tone filter stopped under Room, back in the silence", [] (double s) {
        auto p = ofType (reference::hall);
        if (s >= 0.4 && s < 4.0) p.type = (float) reference::room;
        return p;
    });
    leftHolding ("low cut switched off ringing, on in the silence", [] (double s) {
        auto p = ofType (reference::plate);
        p.lpFreq = 40.0f;
        p.lpOn = s >= 0.5 && s < 4.0 ? 0.0f : 1.0f;
        return p;
    });
    leftHolding ("Warm filter left for Bright, Warm again: cleared on the way", [] (double s) {
        auto p = ofType (reference::ambient);
        p.character = s >= 0.3 && s < 4.0 ? 50.0f : -50.0f;
        return p;
    });

    // Other layouts and rates.
    auto everythingByTime = [] (double s) {
        auto p = ofType ((int) (s / 2.5) % reference::numTypes);
        p.character = s < 5.0 ? -30.0f : 30.0f;
        p.lpOn = s < 9.0 ? 1.0f : 0.0f;
        p.lpFreq = 60.0f;
        p.wet = 70.0f;
        return p;
    };

    auto layout = [&] (std::string name, auto&& tweak, bool rests) {
        auto sc = silencesBetweenSounds (std::move (name));
        tweak (sc);
        sc.restingAt = rests ? std::vector<double> { 4.95, 9.95, 13.95 } : std::vector<double> {};
        setSettingsByTime (sc, everythingByTime);
        list.push_back (std::move (sc));
    };

    layout (
        "mono", [] (Scenario& sc) { sc.inputs = sc.outputs = sc.channels = 1; }, true);
    layout (
        "three channels", [] (Scenario& sc) { sc.inputs = sc.outputs = sc.channels = 3; }, true);
    layout (
        "one input, two outputs, 44.1 kHz", [] (Scenario& sc) { sc.inputs = 1; sc.fs = 44100.0; }, true);
    layout (
        "at 96 kHz in blocks of 1024", [] (Scenario& sc) { sc.fs = 96000.0; sc.maxBlock = 1024; sc.blockSizes = { 1024, 999 }; }, true);
    // Mono blocks into a stereo preparation never prove the right-hand
    // filter states zero: the filters keep running, to the same samples.
    layout (
        "mono blocks into a stereo preparation", [] (Scenario& sc) { sc.channels = 1; }, false);
    layout (
        "NaN and infinities in the silences", [] (Scenario& sc) { sc.nonFinite = true; }, false);

    return list;
}
} // namespace

TEST (EngineReferenceChain, RestingThroughLongSilencesChangesNoSampleOfTheReferenceChain)
{
    // The processor stops running its stages once their states are exactly
    // zero and the input is silent; the reference runs every sample. Both
    // must give the same bits through the silences, across the parameter
    // changes made in them, and from the first sample of the next sound.
    for (const auto& sc : silenceScenarios())
    {
        runScenario (sc);

        if (HasFatalFailure())
            return;
    }
}
