// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditorCycles.h"

#include "CheckReport.h"
#include "EditorWindow.h"
#include "MessageLoop.h"
#include "ProcessProbe.h"

#include <csignal>

namespace plughost
{

namespace
{
// Opens and closes the plug-in's editor repeatedly and judges the whole run from what was gathered
// per cycle: editors opened, helpers seen, sizes and resident memory. Each cycle creates the
// editor, wraps it in a window, runs the message loop, then destroys window and editor in that
// order. Processes already in the group beforehand are noted first, so that only new ones count as
// left over. The optional picture is taken in the first cycle by an outside command, which fails
// the check if it cannot start, takes over 20 seconds or writes no file.
bool takeScreenshot (const juce::File& target)
{
    juce::ChildProcess import;
    return import.start (juce::StringArray { "import", "-window", "root", target.getFullPathName() })
           && import.waitForProcessToFinish (20000)
           && target.existsAsFile();
}
} // namespace

void checkEditorCycles (juce::AudioPluginInstance& plugin, CheckReport& report, const EditorCheckOptions& options)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        report.fail ("editor", "no DISPLAY: run under xvfb-run, or pass --no-editor");
        return;
    }

    if (! plugin.hasEditor())
    {
        report.fail ("editor", "the plug-in says it has no editor");
        return;
    }

    juce::Array<juce::int64> residentAfterCycle;
    juce::StringArray sizes;
    int opened = 0, cyclesWithHelper = 0;
    const auto leftBefore = ProcessProbe::otherProcessesInGroup();

    for (int cycle = 0; cycle < options.cycles; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

        // Ending early leaves opened below the number asked for, which fails the "editor opens"
        // check below.
        if (editor == nullptr)
            break;

        ++opened;
        auto window = std::make_unique<EditorWindow> (*editor);
        auto sawHelper = false;
        const auto lookForHelper = [&] {
            // The flag is never cleared within a cycle, so one sighting is enough even if the
            // helper exits before the window closes.
            for (const auto& process : ProcessProbe::otherProcessesInGroup())
                sawHelper = sawHelper || process.contains ("--juce-gtkwebkitfork-child");

            return false; // the window stays open its whole time
        };

        // The first page load starts WebKit from cold; give it longer.
        runMessageLoop (cycle == 0 ? juce::jmax (options.secondsOpen, 5.0) : options.secondsOpen, lookForHelper);
        sizes.addIfNotAlreadyThere (juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()));

        if (cycle == 0 && options.screenshot != juce::File())
            report.expect (takeScreenshot (options.screenshot), "editor screenshot", options.screenshot.getFullPathName());

        cyclesWithHelper += sawHelper ? 1 : 0;
        // The window holds a pointer to the editor without owning it, so it has to go first.
        window.reset();
        editor.reset();
        // Lets messages queued by the closing run before memory is measured.
        runMessageLoop (0.3);
        residentAfterCycle.add (ProcessProbe::residentKiB());
    }

    report.expect (opened == options.cycles, "editor opens",
                   juce::String (opened) + " of " + juce::String (options.cycles) + " times, size " + sizes.joinIntoString (", "));

    report.expect (cyclesWithHelper == opened, "editor web view",
                   "WebKit helper (--juce-gtkwebkitfork-child) running in " + juce::String (cyclesWithHelper)
                       + " of " + juce::String (opened) + " open editors");

    // Give helpers that are on their way out a moment, then name the rest.
    juce::StringArray left;

    // Up to 50 rounds of 0.1 s, so about five seconds before a process counts as left behind.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        left = ProcessProbe::otherProcessesInGroup();

        // Entries are matched by their full text against the list taken before the first cycle.
        for (const auto& before : leftBefore)
            left.removeString (before);

        if (left.isEmpty())
            break;

        runMessageLoop (0.1);
    }

    report.expect (left.isEmpty(), "editor leaves no process",
                   left.isEmpty() ? juce::String ("no WebKit or other child process left after closing")
                                  : "still running: " + left.joinIntoString (" | "));

    // Ours, and spinning if orphaned: end them rather than leave them to CI.
    for (const auto& process : left)
        kill ((pid_t) process.getIntValue(), SIGKILL);

    // With fewer than three cycles there is no growth to measure, and no memory verdict is
    // printed.
    if (residentAfterCycle.size() >= 3)
    {
        // The first two cycles load WebKit's client libraries and fill caches;
        // after that, growth per cycle means something is not freed.
        const auto growthKiB = residentAfterCycle.getLast() - residentAfterCycle[1];
        // 4 MiB for each cycle after the second: eight cycles leave six, so the limit is 24 MiB
        // between entry 1 and entry 7. Shrinking memory gives a negative growth and passes.
        const auto allowedKiB = (juce::int64) 4 * 1024 * (residentAfterCycle.size() - 2);
        juce::StringArray megabytes;

        for (const auto kib : residentAfterCycle)
            megabytes.add (juce::String (kib / 1024.0, 1));

        report.expect (growthKiB <= allowedKiB, "editor memory",
                       "resident MiB after each close: " + megabytes.joinIntoString (" ") + "; growth after the second "
                           + juce::String (growthKiB / 1024.0, 1) + " MiB (limit " + juce::String (allowedKiB / 1024) + " MiB)");
    }
}

} // namespace plughost
