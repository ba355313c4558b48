// SPDX-License-Identifier: AGPL-3.0-or-later
// What the page's ten preset functions answer, over the private presets
// folder: their argument rules, the shapes of their results, and the two file
// dialogs from opening to completion.

#include <gtest/gtest.h>

#include "PresetFunctions.h"
#include "PresetTestSupport.h"

#include <functional>
#include <vector>

namespace
{
using namespace fernwell::test;
namespace functions = fernwell::presetFunctions;
using functions::Arguments;

/** The dialog result as the page sees it, for comparing whole results. */
std::string json (const juce::var& value)
{
    // Passing true keeps the JSON on one line, so expected results can be written as short
    // literals with no line breaks to match.
    return juce::JSON::toString (value, true).toStdString();
}

// The expected text comes from the same builder the dialog functions' results are compared with,
// so the dialog tests check values only. The exact layout of that text is pinned separately in
// PresetDialogResult.
std::string dialogResult (bool success, const char* name)
{
    return json (functions::makeDialogResult (success, name));
}

class PresetFunctions : public PresetFolderTest
{
protected:
    // Creates the folder on each call, so a caller can write into it at once. It lies outside both
    // preset folders, which lets the dialog tests choose files that the preset list must not pick
    // up.
    juce::File desktop() const
    {
        auto folder = juce::File (juce::String (privateHome.string())).getChildFile ("Desktop");
        folder.createDirectory();
        return folder;
    }

    // Reads the folder without descending into subfolders and keeps the extensions. Hidden files
    // are included because no ignoreHiddenFiles flag is given, so a leftover temporary file would
    // show up as an extra name. A missing folder gives an empty array.
    juce::StringArray userFiles() const
    {
        juce::StringArray names;

        for (const auto& file : userFolder().findChildFiles (juce::File::findFiles, false))
            names.add (file.getFileName());

        // The file system returns names in no fixed order, so they are sorted before being
        // compared. The sort is case-sensitive: capitals come before small letters.
        names.sort (false);
        return names;
    }
};

//==============================================================================
struct NameFunction
{
    // Goes into the failure trace, since one loop runs the same checks for four functions.
    const char* name;
    std::function<juce::var (BrisquelPresetManager&, const Arguments&)> call;
};

// clang-format off
const NameFunction nameFunctions[] {
    { "savePreset",      functions::savePreset },
    { "loadPreset",      functions::loadPreset },
    { "deletePreset",    functions::deletePreset },
    { "isFactoryPreset", functions::isFactoryPreset },
};
// clang-format on

TEST_F (PresetFunctions, NameFunctionsWithoutAnArgumentAnswerFalseAndLeaveTheManagerAlone)
{
    // Gives the test something to lose: a user file on disk and a current name other than
    // "Default". A function that acted in spite of the missing argument could then show up in the
    // snapshot or in the name.
    ASSERT_TRUE (manager().savePreset ("Mine"));
    const auto before = snapshotTree (presetsRoot());

    for (const auto& function : nameFunctions)
    {
        SCOPED_TRACE (function.name);

        StderrCapture capture;
        const auto result = function.call (manager(), {});

        // An undefined var also converts to false, so the type is checked apart from the value.
        EXPECT_TRUE (result.isBool());
        EXPECT_FALSE ((bool) result);
        EXPECT_EQ (capture.finish(), "");
        EXPECT_EQ (snapshotTree (presetsRoot()), before);
        EXPECT_EQ (manager().getCurrentPreset(), "Mine");
    }
}

TEST_F (PresetFunctions, NameFunctionsReadOnlyTheFirstArgument)
{
    // If the second argument were used as well, "Other.json" would appear beside "Mine.json".
    const auto saved = functions::savePreset (manager(), { "Mine", "Other" });
    EXPECT_TRUE (saved.isBool() && (bool) saved);
    EXPECT_EQ (userFiles(), juce::StringArray ({ "Mine.json" }));

    // The same two names are passed in both orders, and the answer follows whichever comes first.
    EXPECT_TRUE ((bool) functions::isFactoryPreset (manager(), { "Hall - Cathedral", "Mine" }));
    EXPECT_FALSE ((bool) functions::isFactoryPreset (manager(), { "Mine", "Hall - Cathedral" }));

    EXPECT_TRUE ((bool) functions::loadPreset (manager(), { "Hall - Cathedral", "Mine" }));
    EXPECT_EQ (manager().getCurrentPreset(), "Hall - Cathedral");

    // The factory name in second place must have no effect: the user file goes, and the last check
    // finds the factory preset still there.
    EXPECT_TRUE ((bool) functions::deletePreset (manager(), { "Mine", "Hall - Cathedral" }));
    EXPECT_TRUE (userFiles().isEmpty());
    EXPECT_TRUE (manager().isFactoryPreset ("Hall - Cathedral"));
}

TEST_F (PresetFunctions, AFirstArgumentThatIsNotTextIsConvertedAsVarConvertsIt)
{
    EXPECT_TRUE ((bool) functions::savePreset (manager(), { 42 }));
    EXPECT_TRUE ((bool) functions::savePreset (manager(), { 2.5 }));
    // As text, "2.5" sorts before "42". The dot in 2.5 stays part of the name because the
    // extension is appended to it; otherwise the file would be "2.json".
    EXPECT_EQ (userFiles(), juce::StringArray ({ "2.5.json", "42.json" }));

    EXPECT_TRUE ((bool) functions::loadPreset (manager(), { 42 }));
    EXPECT_EQ (manager().getCurrentPreset(), "42");

    // true becomes "1", which names no preset; an undefined value becomes the
    // empty name, which the manager refuses.
    StderrCapture capture;
    EXPECT_FALSE ((bool) functions::loadPreset (manager(), { true }));
    EXPECT_EQ (capture.lines(), std::vector<std::string> ({ "[PresetManager] Preset not found: 1" }));

    // Here an argument is present but undefined, which differs from the empty argument list tested
    // above. The count staying at two shows that no file with an empty base name was written.
    EXPECT_FALSE ((bool) functions::savePreset (manager(), { juce::var() }));
    EXPECT_EQ (userFiles().size(), 2);
}

TEST_F (PresetFunctions, LoadPresetAppliesAFactoryPresetAndMakesItCurrent)
{
    const auto result = functions::loadPreset (manager(), { "Hall - Cathedral" });

    EXPECT_TRUE (result.isBool() && (bool) result);
    EXPECT_EQ (raw ("TYPE"), 2.0f); // Hall
    // The JSON text of a string keeps its quotes, so this comparison checks the type as well as
    // the name.
    EXPECT_EQ (json (functions::getCurrentPreset (manager())), "\"Hall - Cathedral\"");
}

TEST_F (PresetFunctions, DeletingAFactoryPresetIsRefusedWithTheManagersLine)
{
    StderrCapture capture;
    const auto result = functions::deletePreset (manager(), { "Hall - Cathedral" });

    EXPECT_TRUE (result.isBool());
    EXPECT_FALSE ((bool) result);
    EXPECT_EQ (capture.lines(), std::vector<std::string> ({ "[PresetManager] Cannot delete factory preset: Hall - Cathedral" }));
    EXPECT_TRUE (factoryFolder().getChildFile ("Hall - Cathedral.json").existsAsFile());
}

//==============================================================================
TEST_F (PresetFunctions, GetPresetListAnswersAnArrayOfNamesInTheManagersOrder)
{
    // The lower-case name tells the two sort orders apart. Ignoring case, it follows "Ambient -
    // Pad Wash", because '-' sorts before 'p'; by character code it would come after the capitals,
    // at the very end.
    ASSERT_TRUE (manager().savePreset ("ambient pad"));
    const auto list = functions::getPresetList (manager());

    ASSERT_TRUE (list.isArray());
    const auto expected = manager().getPresetList();
    // The sizes must agree before the loop indexes both lists. The 25 is 24 factory presets plus
    // the one just saved.
    ASSERT_EQ (list.size(), expected.size());
    ASSERT_EQ (list.size(), 25);

    for (int i = 0; i < list.size(); ++i)
    {
        EXPECT_TRUE (list[i].isString()) << i;
        EXPECT_EQ (list[i].toString(), expected[i]) << i;
    }

    EXPECT_EQ (list[3].toString(), "Ambient - Pad Wash");
    EXPECT_EQ (list[4].toString(), "ambient pad");
}

TEST_F (PresetFunctions, GetPresetListAnswersAnEmptyArrayWhenThereAreNoPresetFolders)
{
    // Removes the Factory and User folders together. The page must still get an array it can walk
    // through, not an undefined value.
    ASSERT_TRUE (presetsRoot().deleteRecursively());
    const auto list = functions::getPresetList (manager());

    EXPECT_TRUE (list.isArray());
    EXPECT_EQ (json (list), "[]");
}

TEST_F (PresetFunctions, NameResultsAreStringsAndSteppingChangesNothing)
{
    const auto current = functions::getCurrentPreset (manager());
    EXPECT_TRUE (current.isString());
    EXPECT_EQ (current.toString(), "Default");

    // From "Default" both directions start at the first entry.
    EXPECT_EQ (json (functions::selectNextPreset (manager())), "\"Ambient - Cloud Nine\"");
    // Asking twice shows that the first answer was not stored. Had it become the current name,
    // this second call would give "Ambient - Ethereal".
    EXPECT_EQ (json (functions::selectNextPreset (manager())), "\"Ambient - Cloud Nine\"");
    EXPECT_EQ (json (functions::selectPreviousPreset (manager())), "\"Ambient - Cloud Nine\"");
    EXPECT_EQ (manager().getCurrentPreset(), "Default");

    ASSERT_TRUE (manager().loadPreset ("Ambient - Cloud Nine"));
    // Both steps are measured from index 0: back wraps to the last of the 24 names, forward gives
    // index 1. If the first call had moved the current name to the last entry, the second would
    // wrap to "Ambient - Cloud Nine" instead.
    EXPECT_EQ (json (functions::selectPreviousPreset (manager())), "\"Spring - Vintage Spring\"");
    EXPECT_EQ (json (functions::selectNextPreset (manager())), "\"Ambient - Ethereal\"");
    EXPECT_EQ (manager().getCurrentPreset(), "Ambient - Cloud Nine");
}

//==============================================================================
TEST (PresetDialogResult, IsAnObjectWithSuccessThenName)
{
    const auto result = functions::makeDialogResult (true, "Mine");
    // The pointer belongs to the var and is null when the var holds no object, so it is checked
    // before use and is valid only while result lives.
    auto* object = result.getDynamicObject();

    ASSERT_NE (object, nullptr);
    const auto& properties = object->getProperties();
    ASSERT_EQ (properties.size(), 2);
    // Properties keep the order in which they were set, and the JSON text follows that order. The
    // dialog tests compare that text, so swapping the two would matter there.
    EXPECT_EQ (properties.getName (0).toString(), "success");
    EXPECT_EQ (properties.getName (1).toString(), "name");
    EXPECT_TRUE (properties.getValueAt (0).isBool());
    EXPECT_TRUE (properties.getValueAt (1).isString());

    EXPECT_EQ (json (result), R"({"success": true, "name": "Mine"})");
    EXPECT_EQ (dialogResult (false, ""), R"({"success": false, "name": ""})");
}

TEST_F (PresetFunctions, SaveDialogCancelledWritesNothing)
{
    const auto before = snapshotTree (presetsRoot());
    StderrCapture capture;

    // An empty File stands for a dialog closed without a choice. It gives an empty name, unlike a
    // refused save, which returns the name that was chosen.
    EXPECT_EQ (json (functions::finishSaveDialog (manager(), {})), dialogResult (false, ""));
    EXPECT_EQ (capture.finish(), "");
    EXPECT_EQ (snapshotTree (presetsRoot()), before);
    EXPECT_EQ (manager().getCurrentPreset(), "Default");
}

TEST_F (PresetFunctions, SaveDialogWritesUnderTheChosenBaseNameIntoTheUserFolderWhereverTheFileWasChosen)
{
    // clang-format off
    const struct { const char* chosen; const char* name; } cases[] {
        { "My Verb.json",   "My Verb" },
        { "Plain",          "Plain" },     // typed without the extension
        { "Two.Dots.json",  "Two.Dots" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        const auto chosen = desktop().getChildFile (c.chosen);

        // Only the last extension is removed: "Two.Dots.json" gives "Two.Dots", which is written
        // to the User folder as "Two.Dots.json". The chosen folder is ignored, so nothing may
        // appear at the chosen path.
        EXPECT_EQ (json (functions::finishSaveDialog (manager(), chosen)), dialogResult (true, c.name));
        EXPECT_TRUE (userFolder().getChildFile (juce::String (c.name) + ".json").existsAsFile());
        EXPECT_FALSE (chosen.exists());
        EXPECT_EQ (manager().getCurrentPreset(), c.name);
    }

    // Choosing an existing user preset overwrites it.
    EXPECT_EQ (json (functions::finishSaveDialog (manager(), userFolder().getChildFile ("My Verb.json"))), dialogResult (true, "My Verb"));
    // Four saves leave three files, since the last one reused "My Verb.json".
    EXPECT_EQ (userFiles(), juce::StringArray ({ "My Verb.json", "Plain.json", "Two.Dots.json" }));
}

TEST_F (PresetFunctions, SaveDialogRefusesAFactoryNameButAnswersWithIt)
{
    StderrCapture capture;
    const auto result = functions::finishSaveDialog (manager(), desktop().getChildFile ("Hall - Cathedral.json"));

    // The name comes back although success is false, so the page can tell a refusal from a
    // cancelled dialog.
    EXPECT_EQ (json (result), dialogResult (false, "Hall - Cathedral"));
    EXPECT_EQ (capture.lines(), std::vector<std::string> ({ "[PresetManager] Cannot overwrite factory preset: Hall - Cathedral" }));
    EXPECT_TRUE (userFiles().isEmpty());
}

TEST_F (PresetFunctions, LoadDialogWithoutAnExistingFileAnswersFailureSilently)
{
    const auto missing = desktop().getChildFile ("Gone.json");
    // A folder with a preset's file name: the path exists, so a plain existence test would let it
    // through.
    const auto folder = desktop().getChildFile ("Folder.json");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& chosen : { juce::File(), missing, folder })
    {
        SCOPED_TRACE (chosen.getFullPathName());
        StderrCapture capture;

        EXPECT_EQ (json (functions::finishLoadDialog (manager(), chosen)), dialogResult (false, ""));
        // The manager's loadPresetFromFile logs "File not found" for missing paths and folders, so
        // silence here means such choices do not reach that message.
        EXPECT_EQ (capture.finish(), "");
        EXPECT_EQ (manager().getCurrentPreset(), "Default");
    }
}

TEST_F (PresetFunctions, LoadDialogWithInvalidJsonAnswersFailureAndKeepsTheCurrentName)
{
    // Starts from a name other than "Default", so that keeping the name can be told from resetting
    // it.
    ASSERT_TRUE (manager().loadPreset ("Booth - Whisper"));
    const auto broken = desktop().getChildFile ("Broken.json");
    ASSERT_TRUE (broken.replaceWithText ("{ \"parameters\": "));

    StderrCapture capture;
    EXPECT_EQ (json (functions::finishLoadDialog (manager(), broken)), dialogResult (false, ""));
    EXPECT_EQ (capture.lines(), std::vector<std::string> ({ "[PresetManager] Failed to parse preset file: " + broken.getFullPathName().toStdString() }));
    EXPECT_EQ (manager().getCurrentPreset(), "Booth - Whisper");
}

TEST_F (PresetFunctions, LoadDialogLoadsAPresetFileFromAnywhereUnderItsBaseName)
{
    ASSERT_TRUE (manager().loadPreset ("Plate - Shimmer Plate"));
    ASSERT_TRUE (manager().savePreset ("Template"));
    const auto anywhere = desktop().getChildFile ("Desk Verb.json");
    ASSERT_TRUE (userFolder().getChildFile ("Template.json").copyFileTo (anywhere));
    // Moves TYPE away from Plate after the copy was made. The value 4 checked below must therefore
    // come from the file on the desktop, not from what was loaded before.
    ASSERT_TRUE (manager().loadPreset ("Booth - Whisper"));

    EXPECT_EQ (json (functions::finishLoadDialog (manager(), anywhere)), dialogResult (true, "Desk Verb"));
    EXPECT_EQ (manager().getCurrentPreset(), "Desk Verb");
    EXPECT_EQ (raw ("TYPE"), 4.0f); // Plate again
    EXPECT_FALSE (manager().getPresetList().contains ("Desk Verb"));
}
} // namespace
