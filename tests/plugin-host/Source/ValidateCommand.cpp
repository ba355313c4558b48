// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ValidateCommand.h"

#include "CheckReport.h"
#include "ChildRun.h"
#include "PluginLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plughost
{

namespace
{
// Both texts have to match what JUCE prints, letter for letter. The leak text is looked for twice,
// in the plug-in's binary and in the child's output; if it no longer matched, the leak check would
// be skipped instead of failing.
constexpr const char* leakMessage = "Leaked objects detected";
constexpr const char* assertionMessage = "JUCE Assertion failure";

// JUCE compiles its leak detector, and the text it prints, only into
// Debug builds; finding the text in the binary tells which build runs.
bool binaryHasLeakDetector (const juce::File& bundle)
{
    for (const auto& library : bundle.findChildFiles (juce::File::findFiles, true, "*.so"))
    {
        juce::MemoryBlock contents;

        // The file is searched as raw bytes, because zero bytes in a binary would end a string
        // search early. A library that can't be read counts as one without the text.
        if (library.loadFileAsData (contents)
            && std::search (contents.begin(), contents.end(), leakMessage, leakMessage + std::strlen (leakMessage)) != contents.end())
            return true;
    }

    return false;
}

juce::StringArray linesContaining (const juce::String& text, const char* needle)
{
    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains (needle))
            lines.add (line.trim());

    return lines;
}

// Turns one child's outcome into a report and returns a number above zero when the bundle failed.
int judgeChild (const juce::String& bundlePath, const ChildOutcome& outcome)
{
    CheckReport report (PluginLoader::formatNameFor (bundlePath));
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath));

    // The time-out is asked about before the signal, so that a child killed for taking too long is
    // not reported as a crash. The exit code counts once the other three cases are ruled out.
    if (! outcome.started)
        report.fail ("run", "could not start the checks in a child process");
    else if (outcome.timedOut)
        report.fail ("run", "the checks did not finish in time and were killed");
    else if (outcome.signal != 0)
        report.fail ("run", "the checks crashed with signal " + juce::String (outcome.signal) + " (" + juce::String (strsignal (outcome.signal)) + ")");
    else
        report.expect (outcome.exitCode == 0 || outcome.exitCode == 1, "run",
                       outcome.exitCode == 0   ? juce::String ("the checks ran to the end")
                       : outcome.exitCode == 1 ? juce::String ("the checks ran to the end (with failures above)")
                                               : "the checks ended with exit code " + juce::String (outcome.exitCode));

    if (binaryHasLeakDetector (bundle))
    {
        const auto leaks = linesContaining (outcome.output, leakMessage);
        report.expect (leaks.isEmpty(), "leak detector",
                       leaks.isEmpty() ? juce::String ("Debug build: JUCE's leak detector reported nothing after unloading")
                                       : leaks.joinIntoString (" | "));
    }
    else
    {
        report.skip ("leak detector", "Release build: JUCE's leak detector is compiled out; run the checks on a Debug build for it");
    }

    const auto assertions = linesContaining (outcome.output, assertionMessage);
    report.expect (assertions.isEmpty(), "assertions",
                   assertions.isEmpty() ? juce::String ("no JUCE assertion fired") : assertions.joinIntoString (" | "));

    report.expect (outcome.leftBehind.isEmpty(), "processes after exit",
                   outcome.leftBehind.isEmpty() ? juce::String ("none left running")
                                                : "killed " + outcome.leftBehind.joinIntoString (" | "));

    // The child's failed checks were counted in its own process, so they reach this sum through
    // the exit code. With exit code 1 and nothing else wrong, "run" passes above, getNumFailures
    // is 0 and the result is 1: the bundle still fails.
    return report.getNumFailures() + (outcome.exitCode == 0 ? 0 : 1);
}
} // namespace

// Bundles run one after another, each with its own time limit. An empty list counts as success.
int runValidateCommand (const juce::StringArray& bundles, const juce::StringArray& childOptions, double timeoutSeconds)
{
    int failed = 0;

    for (const auto& bundle : bundles)
    {
        // Its own home for each run: the plug-in writes its presets there, and
        // nothing of the user's is read or touched.
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("fernwell-plugin-host-home", "", false);
        // getNonexistentChildFile merely picks a free name; the directory has to exist before the
        // child is started with it as its home.
        home.createDirectory();

        auto arguments = juce::StringArray { "validate-one" };
        arguments.addArray (childOptions);
        // The bundle goes last, after the command word and the options passed through.
        arguments.add (bundle);

        const auto outcome = runSelfInOwnGroup (arguments, home, timeoutSeconds);
        // A bundle adds at most 1, however many checks failed, so the summary counts bundles.
        failed += judgeChild (bundle, outcome) > 0 ? 1 : 0;
        home.deleteRecursively();
    }

    std::printf ("validate: %d of %d bundle(s) failed\n", failed, bundles.size());
    std::fflush (stdout);
    return failed == 0 ? 0 : 1;
}

} // namespace plughost
