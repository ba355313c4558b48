// SPDX-License-Identifier: AGPL-3.0-or-later
// Once its buffers have seen a full-sized block, processBlock must never
// reach the heap, whatever changes between blocks. The allocator is replaced
// in this test binary (tests/support/CountingAllocator.cpp), and counts only
// while a block runs.

#include <gtest/gtest.h>

#include "EngineProbe.h"
#include "ProcessorTestUtils.h"

#include "CountingAllocator.h"

#include <cstdlib>
#include <limits>

using namespace fernwell::test;

//==============================================================================
namespace
{
[[gnu::noinline]] long allocationsOf (void (*work)())
{
    AllocationCounter counter;
    work();
    return counter.count();
}
} // namespace

TEST (AllocationFree, TheCounterSeesEveryKindOfAllocation)
{
    // Without this the test below could pass because nothing was counted.
    EXPECT_GE (allocationsOf ([] { std::free (std::malloc (16)); }), 1);
    EXPECT_GE (allocationsOf ([] { delete new juce::String ("a string long enough for the heap"); }), 1);
    EXPECT_GE (allocationsOf ([] { juce::HeapBlock<float> block (100, true); }), 1);
    EXPECT_GE (allocationsOf ([] { auto c = juce::dsp::IIR::Coefficients<float>::makeLowPass (48000.0, 1000.0f); }), 1);
    EXPECT_GE (allocationsOf ([] { juce::AudioBuffer<float> buffer (2, 64); }), 1);
}

TEST (AllocationFree, BlocksAfterTheFirstFullOneNeverAllocate)
{
    // Every kind of change the engine reacts to comes between blocks: each
    // voicing in turn, CHARACTER across all three modes and moving within
    // them, the low cut on, off and moving, extreme DECAY and SIZE, odd block
    // sizes and a bad input sample.
    struct Step
    {
        std::vector<std::pair<const char*, float>> raw;
        int blockSize;
        bool badSample;
    };
    std::vector<Step> steps;

    for (int type : { 0, 1, 2, 3, 4, 5, 3, 0 })
    {
        steps.push_back ({ { { "TYPE", (float) type } }, 512, false });
        steps.push_back ({ { { "CHARACTER", -60.0f } }, 64, false });
        steps.push_back ({ { { "CHARACTER", -59.0f } }, 1, false });
        steps.push_back ({ { { "CHARACTER", 0.0f } }, 7, false });
        steps.push_back ({ { { "CHARACTER", 45.0f } }, 300, false });
        steps.push_back ({ { { "CHARACTER", 45.3f } }, 512, false });
        steps.push_back ({ { { "CHARACTER", -100.0f } }, 33, false });
        steps.push_back ({ { { "LPON", 1.0f }, { "LPFREQ", 30.0f } }, 512, false });
        steps.push_back ({ { { "LPFREQ", 390.0f } }, 128, false });
        steps.push_back ({ { { "LPON", 0.0f }, { "LPFREQ", 100.0f } }, 512, true });
        steps.push_back ({ { { "LPON", 1.0f } }, 200, false });
        steps.push_back ({ { { "DECAY", 2.0f }, { "SIZE", 100.0f } }, 511, false });
        steps.push_back ({ { { "DECAY", 0.5f }, { "SIZE", 0.0f }, { "WET", 100.0f }, { "DRY", 0.0f } }, 2, false });
    }

    struct Layout
    {
        int inputs, outputs, channels;
        double fs;
    };
    const Layout layouts[] { { 2, 2, 2, 48000.0 }, { 1, 1, 1, 44100.0 }, { 1, 2, 2, 96000.0 }, { 3, 3, 3, 48000.0 }, { 2, 2, 1, 48000.0 }, { 2, 2, 3, 32000.0 } };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (juce::String (layout.inputs) + " in, " + juce::String (layout.outputs) + " out, blocks of "
                      + juce::String (layout.channels) + " channels at " + juce::String (layout.fs) + " Hz");
        FernwellAudioProcessor proc;
        ASSERT_TRUE (setLayout (proc, layout.inputs, layout.outputs));
        proc.prepareToPlay (layout.fs, 512);

        juce::AudioBuffer<float> buffer (layout.channels, 512);
        fillNoise (buffer, 1);
        process (proc, buffer); // the first full block may still size things

        for (size_t i = 0; i < steps.size(); ++i)
        {
            const auto& step = steps[i];

            for (const auto& [id, value] : step.raw)
                proc.apvts.getRawParameterValue (id)->store (value);

            fillNoise (buffer, (int) i, i % 3 == 0 ? 0.0f : 0.7f);

            if (step.badSample)
                buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), layout.channels, 0, step.blockSize);
            long allocations = 0;

            {
                AllocationCounter counter;
                process (proc, block);
                allocations = counter.count();
            }

            ASSERT_EQ (allocations, 0) << "step " << i << ", a block of " << step.blockSize;
        }
    }
}

TEST (AllocationFree, RestingInSilenceAndWakingUpNeverAllocate)
{
    // The silent path: the tail dying away, every stage coming to rest,
    // parameters moving while it rests, and sound arriving in the middle of
    // a block, for every voicing in three layouts.
    struct Layout
    {
        int inputs, outputs, channels;
        double fs;
    };
    const Layout layouts[] { { 2, 2, 2, 48000.0 }, { 1, 1, 1, 44100.0 }, { 3, 3, 3, 96000.0 } };
    constexpr int blockSize = 256;

    for (const auto& layout : layouts)
        for (int type = 0; type < numReverbTypes; ++type)
        {
            SCOPED_TRACE (juce::String (layout.channels) + " channels at " + juce::String (layout.fs) + " Hz, type "
                          + juce::String (type));
            FernwellAudioProcessor proc;
            ASSERT_TRUE (setLayout (proc, layout.inputs, layout.outputs));
            setParameters (proc, { { "TYPE", (float) type }, { "DECAY", 0.5f }, { "SIZE", 0.0f }, { "CHARACTER", -60.0f }, { "LPON", 1.0f }, { "LPFREQ", 30.0f } });
            proc.prepareToPlay (layout.fs, blockSize);
            const FernwellEngineProbe probe (proc);

            juce::AudioBuffer<float> buffer (layout.channels, blockSize);
            fillNoise (buffer, 1);
            process (proc, buffer); // the first full block may still size things

            const auto raw = [&proc] (const char* id) { return proc.apvts.getRawParameterValue (id); };
            // clang-format off
            const std::pair<std::atomic<float>*, float> movesWhileResting[] {
                { raw ("TYPE"), (float) ((type + 2) % numReverbTypes) }, { raw ("CHARACTER"), 50.0f },
                { raw ("LPFREQ"), 300.0f }, { raw ("LPON"), 0.0f }, { raw ("CHARACTER"), 0.0f } };
            // clang-format on

            AllocationCounter counter;
            const int maxSilentBlocks = (int) (10.0 * layout.fs) / blockSize;
            int silentBlocks = 0;

            for (int i = 0; i < 20; ++i)
            {
                fillNoise (buffer, i + 2);
                process (proc, buffer);
            }

            do
            {
                buffer.clear();
                process (proc, buffer);
            } while (! probe.wetPathRested() && ++silentBlocks < maxSilentBlocks);

            const bool rested = probe.wetPathRested();

            for (const auto& [parameter, value] : movesWhileResting)
            {
                parameter->store (value);
                buffer.clear();
                process (proc, buffer);
            }

            buffer.clear();
            buffer.setSample (0, blockSize / 2, 0.5f);
            process (proc, buffer);
            const long allocations = counter.count();

            ASSERT_TRUE (rested) << "the wet path never came to rest";
            ASSERT_EQ (allocations, 0);
        }
}
