// SPDX-License-Identifier: AGPL-3.0-or-later
// Properties that must hold for every voicing, rate and block shape: the
// output stays finite and bounded, the tail dies away, bad input samples do
// no lasting harm, and a change of voicing lets the tail run on.

#include <gtest/gtest.h>

#include "EngineMeasure.h"
#include "ProcessorTestUtils.h"

#include <limits>

using namespace fernwell::test;

namespace
{
struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

const Setting defaultSetting { "defaults", {} };

// The longest, brightest, loudest tail the parameters allow.
// clang-format off
const Setting extremeSetting { "extreme", { { "DECAY", 2.0f }, { "SIZE", 100.0f }, { "WET", 100.0f }, { "DRY", 0.0f },
                                            { "CHARACTER", 100.0f }, { "LPON", 1.0f }, { "LPFREQ", 20.0f } } };
// clang-format on

/** Runs a whole buffer through the processor in blocks of the given sizes (cycled). */
void render (FernwellAudioProcessor& proc, juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes)
{
    size_t index = 0;

    for (int start = 0; start < buffer.getNumSamples();)
    {
        const int n = juce::jmin (sizes[index++ % sizes.size()], buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        process (proc, block);
        start += n;
    }
}

double stereoRmsDb (const juce::AudioBuffer<float>& b, int start, int length)
{
    const double left = std::pow (10.0, rmsDb (b.getReadPointer (0, start), length) / 10.0);
    const double right = std::pow (10.0, rmsDb (b.getReadPointer (1, start), length) / 10.0);
    return 10.0 * std::log10 (0.5 * (left + right) + 1.0e-30);
}
} // namespace

//==============================================================================
TEST (EngineRobustness, EveryVoicingRateAndBlockShapeStaysFiniteBoundedAndDiesAway)
{
    // For each voicing, rate, block shape and setting: 0.15 s of full-scale
    // noise, then silence. Every sample stays finite and below +24 dBFS, and
    // the tail's level falls from each half second to the next (or has died
    // away); a quarter second where tiny blocks at high rates would make the
    // run slow. The low rates put the voicings' filter frequencies (Plate's
    // 5 kHz shelf, Bright's 4 kHz shelf) at or past Nyquist.
    struct Shape
    {
        const char* name;
        std::vector<int> sizes;
    };
    const Shape shapes[] { { "1", { 1 } }, { "7", { 7 } }, { "64", { 64 } }, { "512", { 512 } }, { "4096", { 4096 } }, { "varying", { 5, 512, 1, 64, 333, 4096, 2 } } };
    const double rates[] { 8000.0, 11025.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    constexpr float limit = 15.85f; // +24 dBFS
    constexpr int windows = 3;

    for (double fs : rates)
        for (const auto& shape : shapes)
        {
            const bool tiny = shape.sizes.size() == 1 && shape.sizes.front() < 64;
            const double windowSeconds = tiny && fs > 50000.0 ? 0.25 : 0.5;

            for (int type = 0; type < numReverbTypes; ++type)
                for (const auto* setting : { &defaultSetting, &extremeSetting })
                {
                    SCOPED_TRACE ("type " + juce::String (type) + " at " + juce::String (fs) + " Hz, blocks of "
                                  + shape.name + ", " + setting->name);

                    FernwellAudioProcessor proc;
                    setParameter (proc, "TYPE", (float) type);

                    for (const auto& [id, value] : setting->values)
                        setParameter (proc, id, value);

                    proc.prepareToPlay (fs, 4096);

                    const int signal = (int) (0.15 * fs), window = (int) (windowSeconds * fs);
                    juce::AudioBuffer<float> buffer (2, signal + windows * window);
                    buffer.clear();
                    juce::AudioBuffer<float> noise (buffer.getArrayOfWritePointers(), 2, 0, signal);
                    fillNoise (noise, type, 1.0f);

                    render (proc, buffer, shape.sizes);

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < buffer.getNumSamples(); ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "sample " << i;

                    ASSERT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), limit);

                    double previous = stereoRmsDb (buffer, signal, window);
                    ASSERT_GT (previous, -120.0) << "there is a tail to follow";

                    for (int w = 1; w < windows; ++w)
                    {
                        const double level = stereoRmsDb (buffer, signal + w * window, window);
                        EXPECT_TRUE (level < previous || level < -250.0)
                            << "window " << w << " after the input: " << level << " dB after " << previous << " dB";
                        previous = level;
                    }
                }
        }
}

TEST (EngineRobustness, TheTailDiesAwayRatherThanSettlingAboveTheMetersFloor)
{
    // Followed to its end, the tail must keep falling, second by second,
    // until its peak is below the meter's floor (-100 dBFS), and stay there:
    // it never settles at a level of its own. The longest tails (a room size
    // limited to 1) take about 20 s to get there.
    constexpr double fs = 48000.0;
    constexpr int seconds = 24;
    constexpr float floorDb = -100.0f;

    for (int type = 0; type < numReverbTypes; ++type)
        for (const auto* setting : { &defaultSetting, &extremeSetting })
        {
            SCOPED_TRACE ("type " + juce::String (type) + ", " + setting->name);
            FernwellAudioProcessor proc;
            setParameter (proc, "TYPE", (float) type);

            for (const auto& [id, value] : setting->values)
                setParameter (proc, id, value);

            proc.prepareToPlay (fs, 512);

            juce::AudioBuffer<float> block (2, 480);
            float previous = 1000.0f;
            bool reachedFloor = false;

            for (int second = 0; second < seconds; ++second)
            {
                float peak = 0.0f;

                for (int b = 0; b < 100; ++b)
                {
                    fillNoise (block, b, second == 0 && b < 20 ? 1.0f : 0.0f);
                    process (proc, block);
                    peak = juce::jmax (peak, block.getMagnitude (0, block.getNumSamples()));
                }

                if (second == 0)
                    continue; // the input stops during this second

                const float level = juce::Decibels::gainToDecibels (peak, -300.0f);

                if (reachedFloor)
                {
                    EXPECT_LT (level, floorDb) << "second " << second << ": the tail came back";
                }
                else
                {
                    EXPECT_TRUE (level < previous || level < floorDb)
                        << "second " << second << ": " << level << " dBFS after " << previous << " dBFS";
                }

                reachedFloor = reachedFloor || level < floorDb;
                previous = level;
            }

            EXPECT_TRUE (reachedFloor) << "still at " << previous << " dBFS after " << seconds << " s";
        }
}

TEST (EngineRobustness, ATailThatHasDiedAwayWakesForTheNextSound)
{
    // Once a tail has fallen to silence the core rests; the next sound must
    // get a full tail again, as loud as the first one.
    constexpr double fs = 48000.0;
    FernwellAudioProcessor proc;
    setParameters (proc, { { "TYPE", 5.0f }, { "DECAY", 2.0f }, { "SIZE", 100.0f }, { "WET", 100.0f }, { "DRY", 0.0f } });
    proc.prepareToPlay (fs, 480);

    juce::AudioBuffer<float> block (2, 480);

    auto tailLevelAfterBurst = [&] {
        float peak = 0.0f;

        for (int b = 0; b < 100; ++b)
        {
            fillNoise (block, 3, b < 10 ? 0.5f : 0.0f);
            process (proc, block);

            if (b >= 50)
                peak = juce::jmax (peak, block.getMagnitude (0, block.getNumSamples()));
        }

        return juce::Decibels::gainToDecibels (peak, silenceDb);
    };

    const float first = tailLevelAfterBurst();
    ASSERT_GT (first, -40.0f);

    float peak = 1.0f;

    for (int b = 0; b < 3000 && peak > 0.0f; ++b) // up to 30 s of silence
    {
        block.clear();
        process (proc, block);
        peak = block.getMagnitude (0, block.getNumSamples());
    }

    ASSERT_EQ (peak, 0.0f) << "the tail never reached silence";
    EXPECT_EQ (proc.outputLevelDb.load(), -100.0f);
    EXPECT_NEAR (tailLevelAfterBurst(), first, 1.0f);
}

//==============================================================================
TEST (EngineRobustness, ANonFiniteInputSampleCountsAsSilence)
{
    // A processor given a bad sample must from then on give exactly what a
    // processor given 0 there gives: finite samples, a finite meter, and the
    // tail unharmed.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Where
    {
        const char* name;
        int position;
        std::vector<int> channels;
    };
    // clang-format off
    const Where places[] { { "first sample, left", 0, { 0 } },       { "middle, right", 200, { 1 } },
                           { "last sample, both", 511, { 0, 1 } },  { "middle, both", 100, { 0, 1 } } };
    // clang-format on

    for (float bad : { nan, inf, -inf })
        for (const auto& where : places)
            for (int layout : { 2, 1 })
            {
                SCOPED_TRACE (juce::String (bad) + " at the " + where.name + (layout == 1 ? ", mono" : ""));
                FernwellAudioProcessor given, zero;

                for (auto* proc : { &given, &zero })
                {
                    ASSERT_TRUE (setLayout (*proc, layout, layout));
                    setParameters (*proc, { { "TYPE", 4.0f }, { "WET", 60.0f }, { "LPON", 1.0f }, { "CHARACTER", -30.0f } });
                    proc->prepareToPlay (48000.0, 512);
                }

                for (int block = 0; block < 60; ++block)
                {
                    juce::AudioBuffer<float> a (layout, 512), b (layout, 512);
                    fillNoise (a, block, block < 10 ? 0.5f : 0.0f);
                    b.makeCopyOf (a);

                    if (block == 5)
                        for (int ch : where.channels)
                            if (ch < layout)
                            {
                                a.setSample (ch, where.position, bad);
                                b.setSample (ch, where.position, 0.0f);
                            }

                    process (given, a);
                    process (zero, b);

                    ASSERT_TRUE (std::isfinite (given.outputLevelDb.load())) << "block " << block;
                    ASSERT_EQ (given.outputLevelDb.load(), zero.outputLevelDb.load()) << "block " << block;

                    for (int ch = 0; ch < layout; ++ch)
                        for (int i = 0; i < 512; ++i)
                            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block << ", channel " << ch << ", sample " << i;
                }
            }
}

TEST (EngineRobustness, AWholeBlockOfNaNLeavesTheTailIntact)
{
    FernwellAudioProcessor given, zero;

    for (auto* proc : { &given, &zero })
    {
        setParameters (*proc, { { "TYPE", 5.0f }, { "WET", 100.0f } });
        proc->prepareToPlay (44100.0, 256);
    }

    for (int block = 0; block < 200; ++block)
    {
        juce::AudioBuffer<float> a (2, 256), b (2, 256);
        fillNoise (a, block, block < 40 ? 0.5f : 0.0f);
        b.makeCopyOf (a);

        if (block == 50)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (a.getWritePointer (ch), std::numeric_limits<float>::quiet_NaN(), 256);

            b.clear();
        }

        process (given, a);
        process (zero, b);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block;
    }
}

//==============================================================================
TEST (EngineRobustness, ATypeChangeLetsTheTailRunOn)
{
    // A ringing tail, then TYPE changes at a block boundary. Nothing is
    // reset, so the first samples after the change carry on from the last
    // ones before it. A reset would leave at least the pre-delay and the
    // core's shortest comb (about 25 ms) silent; the voicing change itself
    // only swaps the tone filter and eases the core's settings, which moves
    // the level by a few dB at most.
    constexpr double fs = 48000.0;
    constexpr int blockSize = 480;
    constexpr int changeBlock = 40; // 0.4 s: the input stopped at 0.2 s
    constexpr int window = 240;     // 5 ms either side of the change

    for (int from = 0; from < numReverbTypes; ++from)
        for (int to = 0; to < numReverbTypes; ++to)
        {
            if (from == to)
                continue;

            SCOPED_TRACE ("from type " + juce::String (from) + " to " + juce::String (to));
            FernwellAudioProcessor proc;
            setParameters (proc, { { "TYPE", (float) from }, { "WET", 100.0f }, { "DRY", 0.0f }, { "SIZE", 80.0f } });
            proc.prepareToPlay (fs, blockSize);

            juce::AudioBuffer<float> output (2, blockSize * (changeBlock + 4));
            output.clear();
            juce::AudioBuffer<float> noise (output.getArrayOfWritePointers(), 2, 0, (int) (0.2 * fs));
            fillNoise (noise, from * 6 + to, 0.8f);

            for (int block = 0; block < changeBlock + 4; ++block)
            {
                if (block == changeBlock)
                    setParameter (proc, "TYPE", (float) to);

                juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, block * blockSize, blockSize);
                process (proc, view);
            }

            const int change = changeBlock * blockSize;
            const double before = stereoRmsDb (output, change - window, window);
            const double after = stereoRmsDb (output, change, window);
            EXPECT_GT (before, -60.0) << "the tail is still ringing";
            EXPECT_NEAR (after, before, 8.0) << "level just after the change against just before";

            // No sample-to-sample step across the boundary larger than the
            // tail's own steps just before it allow.
            float largestStep = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = change - window; i < change - 1; ++i)
                    largestStep = juce::jmax (largestStep, std::abs (output.getSample (ch, i + 1) - output.getSample (ch, i)));

            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LE (std::abs (output.getSample (ch, change) - output.getSample (ch, change - 1)), 3.0f * largestStep)
                    << "channel " << ch;
        }
}
