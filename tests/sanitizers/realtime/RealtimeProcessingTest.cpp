// SPDX-License-Identifier: AGPL-3.0-or-later
// The audio path under RealtimeSanitizer. Every block after the warm-up runs
// inside a [[clang::nonblocking]] lambda, so anything processBlock reaches
// through the virtual call that allocates, frees, locks or blocks stops the
// program with a report (exit code 43). The engine is driven through every
// voicing, every character mode and low-cut change, and every layout and
// sample rate a host may choose, with blocks of many sizes.

#include <gtest/gtest.h>

#include "EngineProbe.h"
#include "ProcessorTestUtils.h"

#include <cstdlib>
#include <limits>
#include <vector>

#if ! defined(__has_feature)
#error "This test needs clang's RealtimeSanitizer"
#elif ! __has_feature(realtime_sanitizer)
#error "Build this test with -fsanitize=realtime (FERNWELL_SANITIZER=realtime)"
#endif

using namespace fernwell::test;

namespace
{
void processInRealtimeScope (FernwellAudioProcessor& proc, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    [&]() [[clang::nonblocking]] { proc.processBlock (buffer, midi); }();
}

struct Layout
{
    const char* name;
    int inputs, outputs;
};

const Layout layouts[] { { "mono", 1, 1 }, { "stereo", 2, 2 }, { "1 in, 2 out", 1, 2 }, { "quadraphonic", 4, 4 }, { "5.1", 6, 6 } };

const double sampleRates[] { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };

constexpr int maxBlockSize = 512;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

/** A parameter change between blocks: each makes the engine take another
    branch (a coefficient rebuild, a mode change, a skipped rebuild). */
struct Move
{
    const char* what;
    std::vector<std::pair<const char*, float>> values;
};

// clang-format off
const std::vector<Move> moves {
    { "defaults",                     { { "CHARACTER", 0.0f }, { "LPON", 0.0f }, { "DECAY", 1.0f }, { "SIZE", 50.0f },
                                        { "WET", 25.0f }, { "DRY", 100.0f } } },
    { "warm, darkest",                { { "CHARACTER", -100.0f } } },
    { "warm, step below the rebuild", { { "CHARACTER", -99.9f } } },
    { "warm, rebuilt",                { { "CHARACTER", -0.6f } } },
    { "neutral",                      { { "CHARACTER", 0.5f } } },
    { "bright",                       { { "CHARACTER", 0.6f } } },
    { "bright, rebuilt",              { { "CHARACTER", 100.0f } } },
    { "warm again in one step",       { { "CHARACTER", -10.0f } } },
    { "bright again in one step",     { { "CHARACTER", 10.0f } } },
    { "low cut on at the bottom",     { { "LPON", 1.0f }, { "LPFREQ", 20.0f } } },
    { "low cut at the top",           { { "LPFREQ", 400.0f } } },
    { "low cut one step down",        { { "LPFREQ", 399.0f } } },
    { "low cut off",                  { { "LPON", 0.0f }, { "LPFREQ", 150.0f } } },
    { "low cut on again",             { { "LPON", 1.0f } } },
    // A host may send anything; these must not reach the engine's arithmetic.
    { "not a number anywhere",        { { "TYPE", notANumber }, { "CHARACTER", notANumber }, { "WET", notANumber }, { "DRY", notANumber },
                                        { "DECAY", notANumber }, { "SIZE", notANumber }, { "LPFREQ", notANumber }, { "LPON", notANumber } } },
    { "infinities",                   { { "DECAY", infinity }, { "SIZE", -infinity }, { "LPFREQ", infinity } } },
    { "longest, wettest tail",        { { "DECAY", 2.0f }, { "SIZE", 100.0f }, { "WET", 100.0f }, { "DRY", 0.0f } } },
    { "shortest, driest",             { { "DECAY", 0.5f }, { "SIZE", 0.0f }, { "WET", 0.0f }, { "DRY", 100.0f } } },
};
// clang-format on

// After every move: a full block, the smallest, odd sizes, and an empty one.
const int blockSizes[] { maxBlockSize, 1, 13, maxBlockSize / 2 + 3, maxBlockSize - 1, 0 };

/** What a host holds for one instance: the processor, and a buffer of the
    largest block that every smaller block is a view into. */
struct Host
{
    Host (const Layout& layout, double sampleRate)
        : buffer (juce::jmax (layout.inputs, layout.outputs), maxBlockSize)
    {
        EXPECT_TRUE (setLayout (proc, layout.inputs, layout.outputs));
        proc.prepareToPlay (sampleRate, maxBlockSize);
    }

    /** Runs one block of noise; the processing itself in the real-time scope
        unless asked not to. Returns whether every output sample is finite. */
    bool runBlock (int numSamples, bool realtime = true)
    {
        fillNoise (buffer, seed++, 0.5f);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, numSamples);

        if (realtime)
            processInRealtimeScope (proc, block, midi);
        else
            proc.processBlock (block, midi);

        ++blocksRun;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    return false;

        return std::isfinite (proc.outputLevelDb.load());
    }

    /** Runs one full block of silence in the real-time scope. Returns whether
        every output sample is exactly zero. */
    bool runSilentBlock()
    {
        buffer.clear();
        processInRealtimeScope (proc, buffer, midi);
        ++blocksRun;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (buffer.findMinMax (ch, 0, maxBlockSize) != juce::Range<float>())
                return false;

        return true;
    }

    FernwellAudioProcessor proc;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int seed = 1;
    int blocksRun = 0;
};
} // namespace

//==============================================================================
// The harness itself: a real-time scope that allocates must stop the program,
// also when the allocation happens deep inside JUCE. Without these the tests
// below could pass with the sanitizer silently absent.
TEST (RealtimeHarness, AnAllocationInTheScopeStopsTheProgram)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (([] {
                     [&]() [[clang::nonblocking]] {
                         auto* volatile p = static_cast<int*> (std::malloc (64));
                         std::free (p);
                     }();
                 }()),
                 ::testing::ExitedWithCode (43), "malloc");
}

TEST (RealtimeHarness, ACoefficientFactoryCalledInTheScopeStopsTheProgram)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The specified coefficient factories create a new object each time; the
    // engine must compute coefficients into the existing one instead.
    EXPECT_EXIT (([] {
                     juce::dsp::IIR::Coefficients<float>::Ptr made;
                     [&]() [[clang::nonblocking]] { made = juce::dsp::IIR::Coefficients<float>::makeLowPass (48000.0, 1000.0f); }();
                 }()),
                 ::testing::ExitedWithCode (43), "RealtimeSanitizer");
}

//==============================================================================
TEST (RealtimeProcessing, EveryVoicingModeAndLowCutChangeInEveryLayoutAndRate)
{
    for (const auto& layout : layouts)
        for (double sampleRate : sampleRates)
        {
            SCOPED_TRACE (juce::String (layout.name) + " at " + juce::String (sampleRate) + " Hz");
            Host host (layout, sampleRate);

            // The warm-up block at full size runs outside the scope, as the
            // first block a host sends after preparing.
            ASSERT_TRUE (host.runBlock (maxBlockSize, false));

            for (int type = 0; type < numReverbTypes; ++type)
            {
                setParameter (host.proc, "TYPE", (float) type);

                for (const auto& move : moves)
                {
                    SCOPED_TRACE (juce::String ("type ") + juce::String (type) + ", " + move.what);

                    for (const auto& [id, value] : move.values)
                        setParameter (host.proc, id, value);

                    for (int size : blockSizes)
                        ASSERT_TRUE (host.runBlock (size)) << "block of " << size;
                }
            }

            EXPECT_EQ (host.blocksRun, 1 + numReverbTypes * (int) moves.size() * (int) std::size (blockSizes));
        }
}

TEST (RealtimeProcessing, TheCoreRestsInSilenceAndWakesUpForTheNextSound)
{
    // Once the input has stopped and the tail has died away the engine clears
    // the core and stops running it; the next sound starts it again. Both
    // happen on the audio thread, so both run in the scope here, with a
    // voicing change made while the core rests.
    constexpr double silenceLimitSeconds = 12.0; // the declared tail is 10 s

    for (const auto& [layout, sampleRate] : { std::pair { layouts[0], 44100.0 }, std::pair { layouts[1], 48000.0 },
                                              std::pair { layouts[2], 192000.0 } })
    {
        SCOPED_TRACE (juce::String (layout.name) + " at " + juce::String (sampleRate) + " Hz");
        Host host (layout, sampleRate);
        // clang-format off
        setParameters (host.proc, { { "DECAY", 0.5f }, { "SIZE", 0.0f }, { "WET", 100.0f }, { "DRY", 0.0f },
                                    { "CHARACTER", -60.0f }, { "LPON", 1.0f }, { "LPFREQ", 20.0f } });
        // clang-format on
        ASSERT_TRUE (host.runBlock (maxBlockSize, false));

        for (int type = 0; type < numReverbTypes; ++type)
        {
            SCOPED_TRACE (juce::String ("type ") + juce::String (type));
            setParameter (host.proc, "TYPE", (float) type);

            for (int i = 0; i < 8; ++i)
                ASSERT_TRUE (host.runBlock (maxBlockSize));

            // With no input left, a resting core and drained delay lines and
            // filters give exact zeros; a core still running would not.
            const auto silentBlocks = (int) (silenceLimitSeconds * sampleRate) / maxBlockSize;
            int blocks = 0;

            while (blocks < silentBlocks && ! host.runSilentBlock())
                ++blocks;

            ASSERT_LT (blocks, silentBlocks) << "the output never fell silent";

            // Soon after, every stage rests: the lines have emptied and the
            // filters settled, and only the modulators move on.
            const FernwellEngineProbe probe (host.proc);

            while (blocks < silentBlocks && ! probe.wetPathRested())
            {
                ASSERT_TRUE (host.runSilentBlock());
                ++blocks;
            }

            ASSERT_TRUE (probe.wetPathRested()) << "the wet path never came to rest";

            // Still resting: a voicing change, the character and low cut
            // moved, then the next sound.
            setParameter (host.proc, "TYPE", (float) ((type + 1) % numReverbTypes));
            ASSERT_TRUE (host.runSilentBlock());
            setParameters (host.proc, { { "CHARACTER", 70.0f }, { "LPFREQ", 200.0f } });
            ASSERT_TRUE (host.runSilentBlock());
            setParameters (host.proc, { { "CHARACTER", -60.0f }, { "LPON", 0.0f } });
            ASSERT_TRUE (host.runSilentBlock());
            setParameters (host.proc, { { "LPON", 1.0f }, { "LPFREQ", 20.0f } });
            ASSERT_TRUE (host.runSilentBlock());
            EXPECT_TRUE (probe.wetPathRested());

            // The sound reaches the core once it is through the pre-delay.
            const int wakeBlocks = (int) (0.2 * sampleRate) / maxBlockSize + 1;
            bool heard = false;

            for (int i = 0; i < wakeBlocks && ! heard; ++i)
            {
                ASSERT_TRUE (host.runBlock (maxBlockSize));
                heard = host.proc.outputLevelDb.load() > -100.0f;
            }

            EXPECT_TRUE (heard) << "no sound came out after the rest";
        }
    }
}

TEST (RealtimeProcessing, ARestartAtAnotherRateOrBlockSizeNeedsNoWarmUpBeyondTheFirstBlock)
{
    // A host that stops, changes the rate or the block size and starts again
    // calls prepareToPlay in between (outside the audio thread); after one
    // full block the engine must be real-time safe again straight away.
    Host host (layouts[1], 44100.0);
    ASSERT_TRUE (host.runBlock (maxBlockSize, false));

    const std::pair<double, int> restarts[] { { 96000.0, maxBlockSize }, { 48000.0, 64 }, { 192000.0, maxBlockSize }, { 22050.0, maxBlockSize / 2 } };

    for (const auto& [rate, size] : restarts)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (size));
        host.proc.prepareToPlay (rate, size);
        ASSERT_TRUE (host.runBlock (size, false));

        for (int type = 0; type < numReverbTypes; ++type)
        {
            // clang-format off
            setParameters (host.proc, { { "TYPE", (float) type }, { "CHARACTER", type % 2 == 0 ? -40.0f : 40.0f },
                                        { "LPON", 1.0f }, { "LPFREQ", 30.0f + 60.0f * (float) type } });
            // clang-format on

            for (int blockSize : { size, 1, size / 3 })
                ASSERT_TRUE (host.runBlock (blockSize));
        }
    }
}
