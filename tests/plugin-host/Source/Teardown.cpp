// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Teardown.h"

#include "CheckReport.h"
#include "EditorWindow.h"
#include "MessageLoop.h"
#include "ChildRun.h"
#include "PluginLoader.h"
#include "ProcessProbe.h"
#include "ScreenColours.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace plughost
{

namespace
{
bool isMapped (const juce::File& library)
{
    return ProcessProbe::mappedFiles().contains (library.getFullPathName());
}

juce::File pluginBinary (const juce::String& bundlePath)
{
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath));
    const auto libraries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
    return libraries.isEmpty() ? juce::File() : libraries.getFirst();
}

// What a freed plug-in leaves in the host once it has settled.
struct Remains
{
    juce::StringArray fileDescriptors;
    int threads = 0;
};

Remains remainsNow()
{
    auto descriptors = ProcessProbe::openFileDescriptors();
    descriptors.sort (false);
    return { descriptors, ProcessProbe::numThreads() };
}

Remains oneCycle (PluginLoader& loader, const juce::PluginDescription& description, const juce::File& binary,
                  const TeardownOptions& options, int cycle, CheckReport& report)
{
    const auto name = "cycle " + juce::String (cycle + 1) + ": ";
    juce::String error;
    auto plugin = loader.create (description, 48000.0, 512, error);

    if (! report.expect (plugin != nullptr, name + "load", plugin != nullptr ? juce::String ("instance created") : error))
        return remainsNow();

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        plugin->processBlock (buffer, midi);
    }

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

        if (report.expect (editor != nullptr, name + "editor opens", editor != nullptr ? juce::String ("editor created") : juce::String ("no editor")))
        {
            auto window = std::make_unique<EditorWindow> (*editor);
            const auto started = juce::Time::getMillisecondCounterHiRes();
            auto colours = 0;

            runMessageLoop (options.pageSeconds, [&] {
                colours = distinctColoursOnScreen (editor->getScreenBounds());
                return colours >= 1000;
            });

            report.expect (colours >= 1000, name + "page shows",
                           juce::String (colours) + " distinct colours in the editor after "
                               + juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) + " s");

            // A user looks at it for a moment before closing it.
            runMessageLoop (1.0);
            window.reset();
        }
    }

    runMessageLoop (0.2);
    plugin->releaseResources();
    plugin.reset();

    // With nothing of the binary exported but its entry points, freeing
    // the last instance unloads it, and its teardown runs for real.
    report.expect (! isMapped (binary), name + "binary unloaded",
                   isMapped (binary) ? binary.getFullPathName() + " is still mapped after the instance was freed"
                                     : juce::String ("no longer mapped once the instance was freed"));

    // The web view's helper goes with its editor, not with the process.
    juce::StringArray helpers;

    runMessageLoop (5.0, [&] {
        helpers = ProcessProbe::otherProcessesInGroup();
        return helpers.isEmpty();
    });

    report.expect (helpers.isEmpty(), name + "no helper left",
                   helpers.isEmpty() ? juce::String ("no WebKit or other child process once the instance was freed")
                                     : "still running: " + helpers.joinIntoString (" | "));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    runMessageLoop (options.lingerSeconds);
    // A crash in that time ends the process; the parent judges it.
    const auto remains = remainsNow();
    report.note (name + "the message loop ran "
                 + juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1)
                 + " s after the instance was freed; then " + juce::String (remains.threads) + " threads, "
                 + juce::String (remains.fileDescriptors.size()) + " open file descriptors");
    return remains;
}
} // namespace

int runTeardownCycles (const TeardownOptions& options)
{
    CheckReport report (PluginLoader::formatNameFor (options.bundlePath) + " teardown");
    PluginLoader loader;
    juce::PluginDescription description;
    juce::String error;

    if (! loader.describe (options.bundlePath, description, error))
    {
        report.fail ("describe", error);
        return 1;
    }

    const auto binary = pluginBinary (options.bundlePath);

    const auto before = remainsNow();
    report.note ("before loading: " + juce::String (before.threads) + " threads, "
                 + juce::String (before.fileDescriptors.size()) + " open file descriptors");
    std::vector<Remains> remains;

    for (int cycle = 0; cycle < options.cycles; ++cycle)
        remains.push_back (oneCycle (loader, description, binary, options, cycle, report));

    // The first cycle may leave what stays for the life of the process (the
    // web view's libraries and their threads); every later one must leave no
    // more than that, or each load and free leaks a thread or a descriptor.
    // Fewer is no leak: a library's idle worker may end in its own time.
    for (size_t cycle = 1; cycle < remains.size(); ++cycle)
    {
        const auto name = "cycle " + juce::String ((int) cycle + 1) + ": ";
        // Counted, not compared: a pipe made again has another inode number.
        auto added = remains[cycle].fileDescriptors;

        for (const auto& descriptor : remains[0].fileDescriptors)
            added.removeString (descriptor);

        report.expect (remains[cycle].threads <= remains[0].threads, name + "no thread left over",
                       juce::String (remains[cycle].threads) + " threads after the wait, "
                           + juce::String (remains[0].threads) + " after the first cycle's");
        report.expect (remains[cycle].fileDescriptors.size() <= remains[0].fileDescriptors.size(), name + "no descriptor left over",
                       juce::String (remains[cycle].fileDescriptors.size()) + " open file descriptors after the wait, "
                           + juce::String (remains[0].fileDescriptors.size()) + " after the first cycle's"
                           + (added.isEmpty() ? juce::String() : "; not there then: " + added.joinIntoString (" ")));
    }

    return report.getNumFailures() == 0 ? 0 : 1;
}

int runTeardownCommand (const juce::StringArray& bundles, const juce::StringArray& childOptions, double timeoutSeconds)
{
    struct Run
    {
        juce::String bundle;
        juce::File home;
        ChildOutcome outcome;
    };

    std::vector<Run> runs;

    // A home of its own for each: the plug-in writes its presets there, and
    // nothing of the user's is read or touched. Made at once, so that the
    // next one gets another name.
    for (const auto& bundle : bundles)
    {
        runs.push_back ({ bundle,
                          juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("fernwell-teardown-home", "", false),
                          {} });
        runs.back().home.createDirectory();
    }

    // Side by side: each format's teardown in a process of its own, all at once.
    std::vector<std::thread> threads;

    for (auto& run : runs)
    {
        auto arguments = juce::StringArray { "teardown-one" };
        arguments.addArray (childOptions);
        arguments.add (run.bundle);
        threads.emplace_back ([&run, arguments, timeoutSeconds] { run.outcome = runSelfInOwnGroup (arguments, run.home, timeoutSeconds); });
    }

    for (auto& thread : threads)
        thread.join();

    int failed = 0;

    for (auto& run : runs)
    {
        CheckReport report (PluginLoader::formatNameFor (run.bundle) + " teardown");
        const auto& outcome = run.outcome;

        if (! outcome.started)
            report.fail ("run", "could not start the cycles in a child process");
        else if (outcome.timedOut)
            report.fail ("run", "the cycles did not finish in time and were killed");
        else if (outcome.signal != 0)
            report.fail ("run", "the host crashed with signal " + juce::String (outcome.signal) + " (" + juce::String (strsignal (outcome.signal)) + ")");
        else
            report.expect (outcome.exitCode == 0, "run", "the host exited with status " + juce::String (outcome.exitCode));

        const auto aborted = outcome.output.contains ("terminate called");
        report.expect (! aborted, "no terminate", aborted ? juce::String ("std::terminate was called") : juce::String ("std::terminate was never called"));
        report.expect (outcome.leftBehind.isEmpty(), "processes after exit",
                       outcome.leftBehind.isEmpty() ? juce::String ("none left running")
                                                    : "killed " + outcome.leftBehind.joinIntoString (" | "));

        failed += report.getNumFailures() > 0 ? 1 : 0;
        run.home.deleteRecursively();
    }

    std::printf ("teardown: %d of %d bundle(s) failed\n", failed, (int) runs.size());
    std::fflush (stdout);
    return failed == 0 ? 0 : 1;
}

} // namespace plughost
