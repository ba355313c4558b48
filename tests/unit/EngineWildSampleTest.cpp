// SPDX-License-Identifier: AGPL-3.0-or-later
// A host may hand over a sample far beyond any audio (uninitialised memory, a
// bad conversion): finite, yet large enough to overflow a stage of the wet
// path, which then feeds infinities or NaN round its loops for good. Such a
// sample must not reach the wet path, while the dry path passes it as it is,
// and a stage that holds a non-finite value all the same must be cleared
// within the block that shows it.

#include <gtest/gtest.h>

#include "EngineProbe.h"
#include "ProcessorTestUtils.h"

#include <cmath>
#include <limits>

using namespace fernwell::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
const char* const typeNames[] { "Booth", "Room", "Hall", "Spring", "Plate", "Ambient" };

/** A processor of the type, wet and dry at half level, the low cut on. */
void setUp (FernwellAudioProcessor& proc, int type)
{
    setParameters (proc, { { "TYPE", (float) type }, { "WET", 50.0f }, { "DRY", 50.0f }, { "LPON", 1.0f } });
    proc.prepareToPlay (sampleRate, blockSize);
}
} // namespace

TEST (EngineWildSample, ASampleBeyondTheWetLimitLeavesTheWetPathAsAZeroWould)
{
    // Quiet noise with one wild sample on both sides, against the same noise
    // with a zero there: the outputs must be the same to the bit except at
    // that one sample, where the dry path passes the wild value at the dry
    // gain. So the output is finite everywhere and, since the wild sample
    // left no tail, falls back to the noise's level at once.
    constexpr int wildBlock = 4, wildPosition = 100, numBlocks = 200; // about 2.1 s
    const float wildValues[] { 3.4e38f, -3.4e38f, 1.0e30f, -1.0e30f, 1.0e20f, -1.0e20f,
                               std::nextafter (1.0e6f, 2.0e6f), -std::nextafter (1.0e6f, 2.0e6f) };

    for (int type = 0; type < numReverbTypes; ++type)
        for (const float wild : wildValues)
        {
            SCOPED_TRACE (juce::String (typeNames[type]) + ", a sample of " + juce::String (wild));
            FernwellAudioProcessor given, zero;
            setUp (given, type);
            setUp (zero, type);

            for (int block = 0; block < numBlocks; ++block)
            {
                juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
                fillNoise (a, block, 0.001f); // -60 dBFS
                b.makeCopyOf (a);

                const bool hasWild = block == wildBlock;

                if (hasWild)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        a.setSample (ch, wildPosition, wild);
                        b.setSample (ch, wildPosition, 0.0f);
                    }

                process (given, a);
                process (zero, b);

                ASSERT_TRUE (allFinite (a)) << "block " << block;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float expected = hasWild && i == wildPosition ? b.getSample (ch, i) + 0.5f * wild : b.getSample (ch, i);
                        ASSERT_EQ (a.getSample (ch, i), expected) << "block " << block << ", channel " << ch << ", sample " << i;
                    }
            }
        }
}

TEST (EngineWildSample, EveryTypeRecoversFromAWildSampleWithinTwoSeconds)
{
    // One wild sample in otherwise silent input: finite output throughout, and
    // below -60 dBFS from 2 s after the sample to the end of the next second.
    const float wildValues[] { 3.4e38f, -3.4e38f, 1.0e30f, -1.0e30f, 1.0e20f, -1.0e20f };
    constexpr int numBlocks = (int) (3.5 * sampleRate) / blockSize;
    const int wildAt = blockSize * 2 + 7;
    const int quietFrom = wildAt + (int) (2.0 * sampleRate);

    for (int type = 0; type < numReverbTypes; ++type)
        for (const float wild : wildValues)
            for (const int layout : { 2, 1 })
            {
                SCOPED_TRACE (juce::String (typeNames[type]) + ", a sample of " + juce::String (wild) + (layout == 1 ? ", mono" : ""));
                FernwellAudioProcessor proc;
                ASSERT_TRUE (setLayout (proc, layout, layout));
                setUp (proc, type);
                setParameters (proc, { { "WET", 100.0f }, { "DECAY", 2.0f }, { "SIZE", 100.0f } });

                for (int block = 0; block < numBlocks; ++block)
                {
                    juce::AudioBuffer<float> buffer (layout, blockSize);
                    buffer.clear();
                    const int start = block * blockSize;

                    if (wildAt >= start && wildAt < start + blockSize)
                        for (int ch = 0; ch < layout; ++ch)
                            buffer.setSample (ch, wildAt - start, wild);

                    process (proc, buffer);
                    ASSERT_TRUE (allFinite (buffer)) << "block " << block;

                    if (start >= quietFrom)
                    {
                        for (int ch = 0; ch < layout; ++ch)
                            ASSERT_LT (peakDb (buffer, ch, 0, blockSize), -60.0f) << "block " << block << ", channel " << ch;
                    }
                }
            }
}

TEST (EngineWildSample, TheWetLimitLetsEverySampleUpToItThroughAndNothingBeyond)
{
    // A sample of up to 1e6 either way gives the tail a full-scale one gives,
    // that many times louder; the next float beyond gives no tail at all.
    const float beyond = std::nextafter (1.0e6f, 2.0e6f);
    const float samples[] { 1.0e6f, -1.0e6f, beyond, -beyond };

    for (const float sample : samples)
    {
        SCOPED_TRACE (juce::String (sample, 10));
        FernwellAudioProcessor given, unit;
        setUp (given, 2);
        setUp (unit, 2);
        double tail = 0.0, unitTail = 0.0;

        for (int block = 0; block < 40; ++block)
        {
            juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
            a.clear();
            b.clear();

            if (block == 0)
                for (int ch = 0; ch < 2; ++ch)
                {
                    a.setSample (ch, 0, sample);
                    b.setSample (ch, 0, 1.0f);
                }

            process (given, a);
            process (unit, b);

            if (block > 0)
            {
                tail += a.getMagnitude (0, 0, blockSize);
                unitTail += b.getMagnitude (0, 0, blockSize);
            }
        }

        ASSERT_GT (unitTail, 0.0);

        if (std::abs (sample) <= 1.0e6f)
            EXPECT_NEAR (tail / unitTail, 1.0e6, 1.0e3);
        else
            EXPECT_EQ (tail, 0.0);
    }
}

TEST (EngineWildSample, AStageHoldingANonFiniteValueIsClearedWithinTheBlock)
{
    // However it got there, an infinity inside a delay line of the wet path
    // must not ring on: the block in which it reaches the output gives the
    // dry signal alone, and every later block is finite and dies away.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (int type = 0; type < numReverbTypes; ++type)
        for (const float bad : { inf, nan })
        {
            SCOPED_TRACE (juce::String (typeNames[type]) + ", " + juce::String (bad) + " in the pre-delay");
            FernwellAudioProcessor proc;
            setUp (proc, type);
            FernwellEngineProbe probe (proc);

            int nonFiniteBlocks = 0;
            const int numBlocks = (int) (4.0 * sampleRate) / blockSize;

            for (int block = 0; block < numBlocks; ++block)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                fillNoise (buffer, block, block < 20 ? 0.5f : 0.0f);

                if (block == 10)
                    for (auto side : { FernwellEngineProbe::Side::left, FernwellEngineProbe::Side::right })
                        probe.preDelay (side).pushSample (0, bad);

                process (proc, buffer);
                nonFiniteBlocks += allFinite (buffer) ? 0 : 1;

                if (block >= numBlocks - 10)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        ASSERT_LT (peakDb (buffer, ch, 0, blockSize), -60.0f) << "block " << block;
                }
            }

            EXPECT_EQ (nonFiniteBlocks, 0);
        }
}
