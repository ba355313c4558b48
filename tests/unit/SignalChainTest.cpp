// SPDX-License-Identifier: AGPL-3.0-or-later
// The chain as a host drives it: block shapes, layouts, the dry/wet mix and
// the limits that keep every setting stable.

#include <gtest/gtest.h>

#include "ProcessorTestUtils.h"

using namespace fernwell::test;

namespace
{
constexpr double sampleRate = 48000.0;

struct Layout
{
    int inputs, outputs;
};

juce::String describe (Layout l) { return juce::String (l.inputs) + " in, " + juce::String (l.outputs) + " out"; }

/** Runs `seconds` of audio through the processor in blocks, returning it. */
juce::AudioBuffer<float> render (FernwellAudioProcessor& proc, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> output (input);

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        process (proc, block);
    }

    return output;
}
} // namespace

TEST (SignalChain, AZeroSampleBlockChangesNothing)
{
    FernwellAudioProcessor touched, untouched;

    for (auto* proc : { &touched, &untouched })
    {
        setParameters (*proc, { { "TYPE", 2.0f }, { "LPON", 1.0f }, { "CHARACTER", -40.0f } });
        proc->prepareToPlay (sampleRate, 512);
    }

    juce::AudioBuffer<float> loud (2, 512);
    fillNoise (loud, 1, 0.9f);
    auto copy = loud;
    process (touched, loud);
    process (untouched, copy);
    const float levelBefore = touched.outputLevelDb.load();

    float sentinel[2][4] { { 0.25f, -0.5f, 0.75f, 1.0f }, { 0.1f, 0.2f, 0.3f, 0.4f } };
    float* channels[2] { sentinel[0], sentinel[1] };
    juce::AudioBuffer<float> empty (channels, 2, 0);
    process (touched, empty);

    EXPECT_EQ (touched.outputLevelDb.load(), levelBefore);
    EXPECT_EQ (sentinel[0][0], 0.25f);
    EXPECT_EQ (sentinel[1][3], 0.4f);

    // The tail carries on exactly as if the empty block had never come.
    juce::AudioBuffer<float> a (2, 2048), b (2, 2048);
    a.clear();
    b.clear();
    process (touched, a);
    process (untouched, b);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST (SignalChain, WetZeroGivesTheInputBackSampleForSampleInEveryLayout)
{
    const Layout layouts[] { { 2, 2 }, { 1, 1 }, { 3, 3 }, { 6, 6 }, { 4, 2 } };

    for (auto layout : layouts)
    {
        SCOPED_TRACE (describe (layout));

        for (int type = 0; type < numReverbTypes; ++type)
        {
            FernwellAudioProcessor proc;
            ASSERT_TRUE (setLayout (proc, layout.inputs, layout.outputs));
            setParameters (proc, { { "TYPE", (float) type }, { "WET", 0.0f }, { "DRY", 100.0f }, { "LPON", 1.0f }, { "CHARACTER", 80.0f } });
            proc.prepareToPlay (sampleRate, 256);

            const int channels = juce::jmax (layout.inputs, layout.outputs);
            juce::AudioBuffer<float> input (channels, 1024);
            fillNoise (input, type + 10);
            const auto output = render (proc, input, 256);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i))
                        << "type " << type << " channel " << ch << " sample " << i;
        }
    }
}

TEST (SignalChain, AnOutputWithoutAnInputIsSilencedBeforeTheChainSeesIt)
{
    // A host hands over a second channel holding whatever was there before.
    FernwellAudioProcessor proc;
    ASSERT_TRUE (setLayout (proc, 1, 2));
    setParameters (proc, { { "WET", 0.0f } });
    proc.prepareToPlay (sampleRate, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    fillNoise (buffer, 3);
    process (proc, buffer);

    EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);

    // With the wet signal on, channel 1 carries the core's right output only.
    setParameters (proc, { { "WET", 100.0f }, { "DRY", 100.0f } });
    juce::AudioBuffer<float> impulse (2, 48000);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 0.75f); // junk: must not reach the output as dry
    const auto output = render (proc, impulse, 512);
    EXPECT_EQ (output.getSample (1, 0), 0.0f);
    EXPECT_GT (output.getMagnitude (1, 0, 48000), 0.001f);
}

TEST (SignalChain, ChannelsBeyondTheStereoPairCarryOnlyTheScaledDrySignal)
{
    FernwellAudioProcessor proc;
    ASSERT_TRUE (setLayout (proc, 4, 4));
    setParameters (proc, { { "DRY", 50.0f }, { "WET", 100.0f }, { "LPON", 1.0f }, { "TYPE", 2.0f } });
    proc.prepareToPlay (sampleRate, 512);

    juce::AudioBuffer<float> input (4, 4096);
    fillNoise (input, 4);
    const auto output = render (proc, input, 512);

    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i) * 0.5f) << "channel " << ch;

    // The first two channels get the early stage (the core does not run on a
    // four-channel block), so they differ from the dry signal.
    EXPECT_NE (output.getSample (0, 4000), input.getSample (0, 4000) * 0.5f);
}

TEST (SignalChain, MoreChannelsThanPreparedNeverReachTheFilters)
{
    // A host that prepares for stereo and then sends six channels.
    FernwellAudioProcessor proc;
    setParameters (proc, { { "TYPE", 2.0f }, { "LPON", 1.0f }, { "CHARACTER", -60.0f } });
    proc.prepareToPlay (sampleRate, 256);

    juce::AudioBuffer<float> buffer (6, 256);
    fillNoise (buffer, 5);
    process (proc, buffer);

    for (int ch = 0; ch < 6; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

TEST (SignalChain, DryZeroLeavesOnlyTheWetSignal)
{
    // Room pre-delays by 15 ms and the core answers later still, so with the
    // dry signal off an impulse leaves the first 15 ms silent.
    FernwellAudioProcessor proc;
    setParameters (proc, { { "DRY", 0.0f }, { "WET", 100.0f } });
    proc.prepareToPlay (sampleRate, 512);

    juce::AudioBuffer<float> impulse (2, 24000);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto output = render (proc, impulse, 512);

    const int preDelay = 720; // 15 ms at 48 kHz
    EXPECT_EQ (output.getMagnitude (0, preDelay), 0.0f);
    EXPECT_GT (output.getMagnitude (preDelay, 24000 - preDelay), 0.01f);
}

TEST (SignalChain, TheTailDecaysEvenAtTheMostExtremeSettings)
{
    // Ambient at DECAY 2 and SIZE 100 asks the core for a room size of 1.9 and
    // Booth at DECAY 0.5 for a damping of 1.7: both are limited to 1, and the
    // tail still dies away, to silence in the end.
    struct Case
    {
        int type;
        float decay, size;
    };
    const Case cases[] { { Ambient, 2.0f, 100.0f }, { Booth, 0.5f, 0.0f }, { Hall, 2.0f, 100.0f }, { Spring, 2.0f, 100.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.type));
        FernwellAudioProcessor proc;
        setParameters (proc, { { "TYPE", (float) c.type }, { "DECAY", c.decay }, { "SIZE", c.size }, { "WET", 100.0f }, { "DRY", 0.0f } });
        proc.prepareToPlay (sampleRate, 512);

        juce::AudioBuffer<float> signal (2, (int) sampleRate * 8);
        signal.clear();
        juce::AudioBuffer<float> burst (signal.getArrayOfWritePointers(), 2, 0, (int) sampleRate / 2);
        fillNoise (burst, 6, 0.5f);
        const auto output = render (proc, signal, 512);

        float previous = peakDb (output, 0, (int) sampleRate, (int) sampleRate);

        for (int second = 2; second < 8; ++second)
        {
            const float level = peakDb (output, 0, second * (int) sampleRate, (int) sampleRate);
            EXPECT_TRUE (level < previous || level <= silenceDb) << "second " << second << ": " << level << " dB after " << previous;
            previous = level;
        }
    }
}

TEST (SignalChain, ABlockWithoutChannelsReportsSilence)
{
    FernwellAudioProcessor proc;
    proc.prepareToPlay (sampleRate, 64);

    juce::AudioBuffer<float> loud (2, 64);
    fillNoise (loud, 8, 1.0f);
    process (proc, loud);
    ASSERT_GT (proc.outputLevelDb.load(), -20.0f);

    juce::AudioBuffer<float> none (0, 64);
    process (proc, none);
    EXPECT_EQ (proc.outputLevelDb.load(), -100.0f);
}
