// SPDX-License-Identifier: AGPL-3.0-or-later
// The two preset dialogs through JUCE's real FileChooser, with a stand-in for
// the desktop's dialog program. JUCE runs zenity for the system's own dialog
// on Linux; a script of that name first on PATH records how it was called
// (title, mode, pattern, start folder) and answers with whatever the test
// hands it, so the whole asynchronous path, the replacing of an open dialog
// and the destroying of one run here without a display.

#include <gtest/gtest.h>

#include "PresetFunctions.h"
#include "PresetTestSupport.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace juce::detail
{
// JUCE's own one-step message dispatch. The builds that ship have no modal
// loops, so runDispatchLoopUntil is missing; this is what it calls.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
using namespace fernwell::test;
namespace functions = fernwell::presetFunctions;

/** Runs the message loop until the condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    // The deadline is in milliseconds of JUCE's running counter.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // The condition is tested before the clock, so one that already holds returns true without
    // dispatching a single message.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        // Passing true makes the call return when the queue is empty instead of blocking. The
        // short sleep then keeps the loop from spinning while it waits for another process.
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    }

    return true;
}

// A condition that never holds turns the wait into a fixed period of dispatching. It gives a
// callback that must not come the time to show itself.
void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

/** One run of the stand-in dialog program. */
struct DialogCall
{
    // The script's own process ID, which tells a test later whether that dialog has ended.
    int pid = 0;
    juce::String workingDirectory;
    juce::StringArray arguments;
};

// True once the process is gone or is left only as a zombie.
bool processHasEnded (int pid)
{
    // JUCE kills a dialog it abandons without reaping it, so a zombie counts.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    // The state letter follows the program name in brackets, as in "4711 (zenity) Z 1". Searching
    // for the last bracket keeps a name that contains brackets itself from misleading the check.
    // An empty text means that the process has no entry any more.
    return stat.isEmpty() || stat.fromLastOccurrenceOf (") ", false, false).startsWith ("Z");
}

// Results are compared as one-line text, so two separately built objects are equal when their
// contents are.
std::string json (const juce::var& value)
{
    return juce::JSON::toString (value, true).toStdString();
}

// Builds the expected answer with the same function the dialogs' results are modelled on, so these
// tests check the flag and the name, not the layout of the object.
std::string dialogResult (bool success, const char* name)
{
    return json (functions::makeDialogResult (success, name));
}

class PresetDialogs : public PresetFolderTest
{
protected:
    // Runs before the first test of the suite, because the script has to be on PATH before JUCE
    // looks for a dialog program.
    static void SetUpTestSuite()
    {
        standInFolder = juce::File (juce::String (privateHome.string())).getChildFile ("dialog-stand-in");
        standInFolder.createDirectory();

        const auto script = standInFolder.getChildFile ("zenity");
        // The record ends with "end", so a reader can tell a finished one from one still being
        // written. The script removes the answer it has read, so the next dialog waits for its
        // own. Line endings are forced to a plain newline for the shell.
        script.replaceWithText ("#!/bin/sh\n"
                                "# Stands in for zenity: records the call, then answers with the\n"
                                "# contents of the answer file once the test has written one\n"
                                "# (empty means cancelled, as zenity exits 1 then).\n"
                                "dir='"
                                    + standInFolder.getFullPathName() + "'\n"
                                                                        "{ echo \"pid=$$\"; echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done; echo end; } >> \"$dir/calls\"\n"
                                                                        "while [ ! -e \"$dir/answer\" ]; do sleep 0.02; done\n"
                                                                        "answer=$(cat \"$dir/answer\"); rm -f \"$dir/answer\"\n"
                                                                        "[ -n \"$answer\" ] || exit 1\n"
                                                                        "printf '%s\\n' \"$answer\"\n",
                                false, false, "\n");
        // Without the execute permission the script would not be run as a program.
        script.setExecutePermission (true);

        // Copied into a string because the pointer from getenv need not survive the setenv below.
        // An unset PATH leaves savedPath empty.
        if (const auto* path = std::getenv ("PATH"))
            savedPath = path;

        // Placed in front, so the script is found before a real zenity. The system folders stay
        // reachable, as the script itself needs sleep, cat and rm.
        setenv ("PATH", (standInFolder.getFullPathName().toStdString() + ":" + savedPath.value_or ("/usr/bin:/bin")).c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        // A PATH that was not set before is removed again rather than left as an empty one.
        if (savedPath.has_value())
            setenv ("PATH", savedPath->c_str(), 1);
        else
            unsetenv ("PATH");

        standInFolder.deleteRecursively();
    }

    void SetUp() override
    {
        PresetFolderTest::SetUp();
        workingDirectory = juce::File::getCurrentWorkingDirectory();
        // A leftover record would satisfy the wait for the first dialog before it opened, and a
        // leftover answer would close that dialog at once.
        standInFolder.getChildFile ("calls").deleteFile();
        standInFolder.getChildFile ("answer").deleteFile();

        // JUCE decides once per process whether a system dialog exists. Had
        // something asked before the stand-in was on PATH, JUCE would draw its
        // own dialog, which needs a display.
        ASSERT_TRUE (juce::FileChooser::isPlatformDialogAvailable())
            << "a file chooser was created before this suite put the stand-in dialog on PATH";
    }

    void TearDown() override
    {
        // Any chooser still open goes first, while the preset manager it was opened with still
        // exists.
        slot.reset();
        workingDirectory.setAsCurrentWorkingDirectory(); // JUCE moves it to the start folder
        PresetFolderTest::TearDown();
    }

    /** Every call of the stand-in so far. */
    std::vector<DialogCall> calls() const
    {
        std::vector<DialogCall> result;
        // Collects one record until its "end" line, then is moved into the result and left empty,
        // so arguments do not leak into the next call. A record without its end is not returned.
        DialogCall current;

        for (const auto& line : juce::StringArray::fromLines (standInFolder.getChildFile ("calls").loadFileAsString()))
        {
            if (line.startsWith ("pid="))
                current.pid = line.substring (4).getIntValue();
            else if (line.startsWith ("cwd="))
                current.workingDirectory = line.substring (4);
            else if (line.startsWith ("arg="))
                current.arguments.add (line.substring (4));
            else if (line == "end")
                result.push_back (std::exchange (current, {}));
        }

        return result;
    }

    // Counts from 1. If the dialog never opens, the test is marked as failed and an empty call is
    // returned, so the caller's checks fail without reading past the list.
    DialogCall waitForCall (size_t number)
    {
        EXPECT_TRUE (pumpUntil ([&] { return calls().size() >= number; })) << "dialog " << number << " never opened";
        const auto all = calls();
        return all.size() >= number ? all[number - 1] : DialogCall {};
    }

    // An empty path means that the user cancelled.
    void answer (const juce::String& chosenPath)
    {
        // Written under another name and then moved, so the polling script cannot find a
        // half-written file and take it for a cancelled dialog.
        const auto pending = standInFolder.getChildFile ("answer.tmp");
        pending.replaceWithText (chosenPath, false, false, "\n");
        pending.moveFileTo (standInFolder.getChildFile ("answer"));
    }

    // Keeps a reference, so the vector has to outlive any dialog that can still complete.
    functions::Completion recordInto (std::vector<juce::var>& results)
    {
        return [&results] (juce::var result) { results.push_back (result); };
    }

    // A place outside the presets folder. It is created on demand because one test moves a file
    // into it.
    juce::File desktop() const
    {
        auto folder = juce::File (juce::String (privateHome.string())).getChildFile ("Desktop");
        folder.createDirectory();
        return folder;
    }

    static inline juce::File standInFolder;
    static inline std::optional<std::string> savedPath;

    juce::File workingDirectory;
    // Owns the open chooser. Opening another dialog through it replaces the chooser, and resetting
    // it abandons the dialog.
    std::unique_ptr<juce::FileChooser> slot;
};

TEST_F (PresetDialogs, SaveDialogAsksForAJsonFileToSaveStartingInTheUserFolder)
{
    // The folder must exist for the dialog to start inside it; the next test covers the case where
    // it does not.
    ASSERT_TRUE (userFolder().createDirectory());
    std::vector<juce::var> results;

    functions::openSaveDialog (slot, manager(), recordInto (results));
    const auto call = waitForCall (1);

    // The order counts as well. JUCE passes the start folder's own name as the file name, hence
    // "User".
    EXPECT_EQ (call.arguments, juce::StringArray ({ "--file-selection", "--title=Save Preset", "--save",
                                                    "--file-filter=*.json", "--filename=User" }));
    EXPECT_EQ (call.workingDirectory, userFolder().getFullPathName());
    EXPECT_TRUE (results.empty()) << "the page's call completes only when the dialog closes";

    // The chosen path lies on the desktop, but just its file name is used: the preset goes into
    // the user folder and nothing is written where the user pointed.
    answer (desktop().getChildFile ("My Verb.json").getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return ! results.empty(); }));

    EXPECT_EQ (results.size(), 1u);
    EXPECT_EQ (json (results[0]), dialogResult (true, "My Verb"));
    EXPECT_TRUE (userFolder().getChildFile ("My Verb.json").existsAsFile());
    EXPECT_FALSE (desktop().getChildFile ("My Verb.json").exists());
}

TEST_F (PresetDialogs, SaveDialogDoesNotCreateAMissingUserFolder)
{
    ASSERT_FALSE (userFolder().exists());
    std::vector<juce::var> results;

    functions::openSaveDialog (slot, manager(), recordInto (results));
    const auto call = waitForCall (1);

    // JUCE starts beside a start folder that does not exist.
    EXPECT_EQ (call.workingDirectory, presetsRoot().getFullPathName());
    EXPECT_FALSE (userFolder().exists());

    // The empty answer makes the script exit with 1, which arrives as a cancelled dialog.
    answer ({});
    ASSERT_TRUE (pumpUntil ([&] { return ! results.empty(); }));
    EXPECT_EQ (json (results[0]), dialogResult (false, ""));
    // Checked again after the cancel, since closing the dialog must not create the folder either.
    EXPECT_FALSE (userFolder().exists());
}

TEST_F (PresetDialogs, LoadDialogAsksForAJsonFileToOpenStartingInThePresetsFolder)
{
    ASSERT_TRUE (manager().loadPreset ("Plate - Lush Plate"));
    // A real preset file is made through the manager and then moved out of the user folder under a
    // new name, so the chosen file is one the manager does not list.
    ASSERT_TRUE (manager().savePreset ("Shared"));
    const auto chosen = desktop().getChildFile ("From A Friend.json");
    ASSERT_TRUE (userFolder().getChildFile ("Shared.json").moveFileTo (chosen));
    std::vector<juce::var> results;

    functions::openLoadDialog (slot, manager(), recordInto (results));
    const auto call = waitForCall (1);

    // No --save this time, which is what makes it a dialog for opening.
    EXPECT_EQ (call.arguments, juce::StringArray ({ "--file-selection", "--title=Load Preset",
                                                    "--file-filter=*.json", "--filename=Presets" }));
    EXPECT_EQ (call.workingDirectory, presetsRoot().getFullPathName());

    answer (chosen.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return ! results.empty(); }));

    // The reported name comes from the chosen file, not from "Shared", under which it was saved.
    EXPECT_EQ (json (results[0]), dialogResult (true, "From A Friend"));
    EXPECT_EQ (manager().getCurrentPreset(), "From A Friend");
}

TEST_F (PresetDialogs, CancelledLoadDialogAnswersFailure)
{
    std::vector<juce::var> results;

    functions::openLoadDialog (slot, manager(), recordInto (results));
    waitForCall (1);
    answer ({});

    ASSERT_TRUE (pumpUntil ([&] { return ! results.empty(); }));
    EXPECT_EQ (json (results[0]), dialogResult (false, ""));
    // A cancelled dialog leaves the current preset as it was.
    EXPECT_EQ (manager().getCurrentPreset(), "Default");
}

TEST_F (PresetDialogs, ASecondDialogReplacesTheFirstWhoseCallNeverCompletes)
{
    std::vector<juce::var> first, second;

    functions::openLoadDialog (slot, manager(), recordInto (first));
    // Waits until the first dialog is really running, since its process ID is needed below.
    const auto firstCall = waitForCall (1);

    // Uses the same slot, so the first chooser is dropped while its dialog is still open.
    functions::openSaveDialog (slot, manager(), recordInto (second));
    const auto secondCall = waitForCall (2);

    // Both scripts watch the same answer file. The first has to be gone before the answer is
    // written, or it could take the one meant for the second.
    EXPECT_TRUE (pumpUntil ([&] { return processHasEnded (firstCall.pid); })) << "the first dialog is still open";
    EXPECT_TRUE (secondCall.arguments.contains ("--title=Save Preset"));

    answer (desktop().getChildFile ("Second.json").getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return ! second.empty(); }));
    // Leaves time for a late completion of the first call, which would otherwise go unnoticed.
    pumpFor (300);

    EXPECT_EQ (second.size(), 1u);
    EXPECT_EQ (json (second[0]), dialogResult (true, "Second"));
    EXPECT_TRUE (first.empty());
}

TEST_F (PresetDialogs, DestroyingTheOwnerWhileADialogIsOpenDropsTheCall)
{
    std::vector<juce::var> results;
    // The state of the whole presets folder, to show afterwards that nothing was saved.
    const auto before = snapshotTree (presetsRoot());

    functions::openSaveDialog (slot, manager(), recordInto (results));
    const auto call = waitForCall (1);

    // Stands for the owner going away: destroying the chooser must end the dialog and drop its
    // completion.
    slot.reset();
    EXPECT_TRUE (pumpUntil ([&] { return processHasEnded (call.pid); })) << "the dialog outlived its chooser";

    // Had the dialog survived, this answer would save a preset.
    answer (desktop().getChildFile ("Late.json").getFullPathName());
    pumpFor (400);

    EXPECT_TRUE (results.empty());
    EXPECT_EQ (snapshotTree (presetsRoot()), before);
    // With the dialog gone nobody picks this answer up, so the test removes it itself.
    standInFolder.getChildFile ("answer").deleteFile();
}
} // namespace
