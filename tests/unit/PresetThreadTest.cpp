// SPDX-License-Identifier: AGPL-3.0-or-later
// Presets and session state across the threads a host really uses: the page's
// preset calls on the message thread, state saves and restores on a host
// thread, blocks on an audio thread, and instances constructed side by side.
// The suites are named Concurrency* so that a ThreadSanitizer run can pick
// them out.

#include "PresetTestSupport.h"
#include "ProcessorTestUtils.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
#include <set>
#include <thread>

// JUCE's own dispatch step, which runDispatchLoopUntil is built on. Plug-in
// builds have JUCE_MODAL_LOOPS_PERMITTED=0, so that function is not there, and
// stopDispatchLoop would stop message posting for the rest of the process.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

using namespace fernwell::test;

namespace
{
using Clock = std::chrono::steady_clock;

/** Runs the message loop on this (the message) thread until the condition
    holds or the time is up. Returns whether the condition held. */
template <typename Condition>
bool pumpMessagesUntil (Condition done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;

    while (! done())
    {
        if (Clock::now() > deadline)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

const char* const someFactoryPresets[] { "Hall - Cathedral", "Booth - Whisper", "Plate - Lush Plate",
                                         "Ambient - Pad Wash", "Spring - Dub Echo", "Room - Studio A" };
} // namespace

TEST (ConcurrencyPresets, PageHostAndAudioThreadsShareOneProcessor)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    presetsRoot().deleteRecursively();
    FernwellAudioProcessor processor;
    auto& manager = processor.presetManager;

    constexpr int workItems = 48;
    std::set<juce::String> knownNames { "Default" };

    for (const auto& name : manager.getPresetList())
        knownNames.insert (name);

    for (int i = 0; i < workItems; ++i)
        knownNames.insert ("Thread " + juce::String (i % 4));

    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> audioBlocks { 0 }, badBlocks { 0 }, stateRounds { 0 }, unknownNames { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (42);

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

            processor.processBlock (buffer, midi);

            if (! allFinite (buffer) || ! std::isfinite (processor.outputLevelDb.load()))
                ++badBlocks;

            ++audioBlocks;
        }
    });

    std::thread host ([&] {
        juce::MemoryBlock block;

        while (! stop.load())
        {
            processor.getStateInformation (block);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

            if (xml == nullptr || knownNames.count (xml->getStringAttribute ("currentPreset")) == 0)
                ++unknownNames;

            processor.setStateInformation (block.getData(), (int) block.getSize());

            if (knownNames.count (manager.getCurrentPreset()) == 0)
                ++unknownNames;

            ++stateRounds;
        }
    });

    // What the page does, one call per message: load, save, list, step.
    std::atomic<int> itemsDone { 0 }, failedCalls { 0 };

    // Work items still queued when the test gives up must not reach a
    // processor that is gone.
    auto alive = std::make_shared<bool> (true);

    for (int i = 0; i < workItems; ++i)
    {
        juce::MessageManager::callAsync ([&, i, alive] {
            if (! *alive)
                return;

            bool ok = true;

            switch (i % 4)
            {
                case 0: ok = manager.loadPreset (someFactoryPresets[(size_t) (i / 4) % std::size (someFactoryPresets)]); break;
                case 1: ok = manager.savePreset ("Thread " + juce::String (i % 4)); break;
                case 2: ok = manager.getPresetList().size() >= 24; break;
                case 3: ok = manager.loadPreset (manager.selectNextPreset()); break;
                default: break;
            }

            if (! ok)
                ++failedCalls;

            ++itemsDone;
        });
    }

    StderrCapture capture; // the preset lines are not what this test is about
    const bool finished = pumpMessagesUntil ([&] { return itemsDone.load() == workItems && audioBlocks.load() > 20
                                                          && stateRounds.load() > 20; },
                                             std::chrono::milliseconds (3000));
    stop = true;
    audio.join();
    host.join();
    capture.finish();
    *alive = false;

    EXPECT_TRUE (finished) << itemsDone.load() << " items, " << audioBlocks.load() << " blocks, "
                           << stateRounds.load() << " state rounds";
    EXPECT_EQ (failedCalls.load(), 0);
    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_EQ (unknownNames.load(), 0);

    processor.releaseResources();
    presetsRoot().deleteRecursively();
}

TEST (ConcurrencyFactoryWriters, InstancesConstructedTogetherLeaveEveryFileInTableForm)
{
    presetsRoot().deleteRecursively();

    // The files one instance writes on its own are the reference.
    std::map<juce::String, juce::String> reference;
    auto reader = std::make_unique<FernwellAudioProcessor>();

    for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, false, "*"))
        reference[file.getFileName()] = file.loadFileAsString();

    ASSERT_EQ (reference.size(), 24u);

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);

        // Damage every file, so that only the writers can put them right.
        for (const auto& [fileName, text] : reference)
            factoryFolder().getChildFile (fileName).replaceWithText ("{\"parameters\": {\"WET\": 0.0}}");

        StderrCapture capture;
        std::latch start (3);
        std::atomic<int> badLoads { 0 }, strangeNames { 0 };

        auto construct = [&start] {
            start.arrive_and_wait();
            FernwellAudioProcessor instance;
        };

        std::thread first (construct), second (construct);

        // Meanwhile the page of a third instance lists and loads: every name
        // it sees is a real preset, and every file it reads is whole.
        start.arrive_and_wait();

        for (int i = 0; i < 20; ++i)
        {
            for (const auto& name : reader->presetManager.getPresetList())
            {
                if (reference.count (name + ".json") == 0)
                    ++strangeNames;
            }

            if (! reader->presetManager.loadPreset ("Hall - Cathedral"))
                ++badLoads;
        }

        first.join();
        second.join();

        const auto lines = capture.lines();
        EXPECT_EQ (std::count (lines.begin(), lines.end(), "[PresetManager] Factory presets initialized: 24"), 2);
        EXPECT_EQ (badLoads.load(), 0);
        EXPECT_EQ (strangeNames.load(), 0);

        std::map<juce::String, juce::String> written;

        for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, false, "*"))
            written[file.getFileName()] = file.loadFileAsString();

        EXPECT_EQ (written, reference); // no temporary file left behind either
    }

    reader.reset();
    presetsRoot().deleteRecursively();
}

TEST (ConcurrencyFactoryWriters, OnAFirstRunAFileOnceInPlaceStaysInPlaceWhileOthersWriteIt)
{
    // On a first run every instance finds the files missing. A writer that
    // saw its file missing must not remove the one another writer has put in
    // place meanwhile: a page listing then would lose a preset it had shown.
    presetsRoot().deleteRecursively();

    std::map<juce::String, juce::String> reference;
    {
        FernwellAudioProcessor first;

        for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, false, "*"))
            reference[file.getFileName()] = file.loadFileAsString();
    }
    ASSERT_EQ (reference.size(), 24u);

    constexpr int writers = 4;
    int vanished = 0, torn = 0;

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);
        presetsRoot().deleteRecursively();

        std::latch start (writers + 1);
        std::atomic<int> writing { writers };
        std::vector<std::thread> threads;

        for (int i = 0; i < writers; ++i)
            threads.emplace_back ([&] {
                start.arrive_and_wait();
                FernwellAudioProcessor instance;
                --writing;
            });

        // Watch every file from the moment it first appears until all the
        // writers are done, and once more after that.
        std::set<juce::String> seen;
        start.arrive_and_wait();

        for (bool last = false; ! last;)
        {
            last = writing.load() == 0;

            // Only a look at the folder entry, so that the watcher looks often.
            for (const auto& [fileName, text] : reference)
            {
                const auto file = factoryFolder().getChildFile (fileName);

                if (! file.existsAsFile())
                    vanished += seen.count (fileName) > 0 ? 1 : 0;
                else if (seen.insert (fileName).second && file.loadFileAsString() != text)
                    ++torn;
            }
        }

        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ (seen.size(), reference.size());

        std::map<juce::String, juce::String> written;

        for (const auto& file : factoryFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            written[file.getFileName()] = file.loadFileAsString();

        EXPECT_EQ (written, reference); // no temporary file left behind either
    }

    EXPECT_EQ (vanished, 0) << "times a file that was in place went missing";
    EXPECT_EQ (torn, 0) << "times a file was read half written";
    presetsRoot().deleteRecursively();
}
