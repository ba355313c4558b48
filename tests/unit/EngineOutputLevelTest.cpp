// SPDX-License-Identifier: AGPL-3.0-or-later
// The meter's value: the peak of what each block hands back, in dB, with
// -100 for silence and anything at or below 0.00001.

#include <gtest/gtest.h>

#include "ProcessorTestUtils.h"

using namespace fernwell::test;

namespace
{
/** The level the meter should show for a block whose largest sample is `peak`. */
float expectedLevel (float peak)
{
    return peak > 0.00001f ? 20.0f * std::log10 (peak) : -100.0f;
}
} // namespace

TEST (EngineOutputLevel, IsTheBlocksPeakInDecibelsWithAFloorAtMinus100)
{
    // With WET 0 and DRY 100 the output is the input, so the input decides
    // the peak exactly.
    struct Case
    {
        const char* what;
        int channel, position;
        float value;
        float level;
    };

    // clang-format off
    const Case cases[] {
        { "silence",                 0,   0,  0.0f,       -100.0f },
        { "full scale",              0,  17,  1.0f,          0.0f },
        { "full scale, negative",    1, 200, -1.0f,          0.0f },
        { "twice full scale",        0, 511,  2.0f,        6.0206f },
        { "minus twice full scale",  1,   0, -2.0f,        6.0206f },
        { "0.00001, the floor",      0,  50,  0.00001f,   -100.0f },
        { "below the floor",         1,  50, -0.000005f,  -100.0f },
        { "0.00002",                 0,  99,  0.00002f,  -93.9794f },
        { "half scale, right only",  1, 300,  0.5f,       -6.0206f },
        { "4, not limited at 0 dB",  0, 400, -4.0f,       12.0412f },
    };
    // clang-format on

    FernwellAudioProcessor proc;
    setParameters (proc, { { "WET", 0.0f }, { "DRY", 100.0f } });
    proc.prepareToPlay (48000.0, 512);
    EXPECT_EQ (proc.outputLevelDb.load(), -100.0f) << "before any block";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        block.setSample (c.channel, c.position, c.value);
        process (proc, block);
        EXPECT_NEAR (proc.outputLevelDb.load(), c.level, 1.0e-3);
    }
}

TEST (EngineOutputLevel, IsMeasuredOnTheMixedOutput)
{
    // WET 0 shows the input's peak; DRY 0 the filtered reverb's peak (even
    // in the tail, when the input is silent); anything between the peak of
    // the sum. In every case the value is that of the buffer handed back.
    struct Case
    {
        const char* what;
        float wet, dry;
    };
    // clang-format off
    const Case cases[] { { "dry only", 0.0f, 100.0f }, { "wet only", 100.0f, 0.0f },
                         { "both", 60.0f, 40.0f }, { "defaults", 25.0f, 100.0f } };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FernwellAudioProcessor proc;
        setParameters (proc, { { "WET", c.wet }, { "DRY", c.dry }, { "TYPE", 2.0f }, { "CHARACTER", 50.0f }, { "LPON", 1.0f } });
        proc.prepareToPlay (48000.0, 1024);

        juce::AudioBuffer<float> block (2, 1024);
        bool sawTail = false;

        for (int i = 0; i < 60; ++i)
        {
            if (i < 10)
                fillNoise (block, i, 0.6f);
            else
                block.clear();

            const float inputPeak = block.getMagnitude (0, 1024);
            process (proc, block);
            const float outputPeak = block.getMagnitude (0, 1024);

            ASSERT_NEAR (proc.outputLevelDb.load(), expectedLevel (outputPeak), 1.0e-4) << "block " << i;

            if (c.wet <= 0.0f)
            {
                ASSERT_EQ (outputPeak, inputPeak * c.dry / 100.0f) << "block " << i;
            }

            sawTail = sawTail || (i >= 10 && proc.outputLevelDb.load() > -100.0f);
        }

        EXPECT_EQ (sawTail, c.wet > 0.0f) << "the reverb's tail shows on the meter only when it is mixed in";
    }
}

TEST (EngineOutputLevel, KeepsItsValueThroughPrepareToPlay)
{
    FernwellAudioProcessor proc;
    setParameters (proc, { { "WET", 0.0f } });
    proc.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    block.setSample (0, 10, 0.25f);
    process (proc, block);
    ASSERT_NEAR (proc.outputLevelDb.load(), -12.0412f, 1.0e-3);

    proc.prepareToPlay (96000.0, 512);
    EXPECT_NEAR (proc.outputLevelDb.load(), -12.0412f, 1.0e-3);
}
