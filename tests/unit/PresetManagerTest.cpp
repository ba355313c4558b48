// SPDX-License-Identifier: AGPL-3.0-or-later
// The preset manager's operations over real folders: listing, the factory
// folder's precedence, refusals and their log lines, deleting the current
// preset, stepping through the list, missing folders and where the folder is.

#include "PresetTestSupport.h"

#include <cstdlib>
#include <optional>

using namespace fernwell::test;

namespace
{
// clang-format off
const juce::StringArray factoryNamesSorted {
    "Ambient - Cloud Nine", "Ambient - Ethereal",     "Ambient - Infinite Drone", "Ambient - Pad Wash",
    "Booth - Drum Close",   "Booth - Tight Room",     "Booth - Vocal Booth",      "Booth - Whisper",
    "Hall - Ballroom",      "Hall - Cathedral",       "Hall - Concert Hall",      "Hall - Theater",
    "Plate - Lush Plate",   "Plate - Shimmer Plate",  "Plate - Studio Plate",     "Plate - Vocal Plate",
    "Room - Jazz Club",     "Room - Live Room",       "Room - Small Room",        "Room - Studio A",
    "Spring - Dub Echo",    "Spring - Surf Guitar",   "Spring - Twang",           "Spring - Vintage Spring",
};
// clang-format on

const char* const userWetHalf = R"({"parameters": {"WET": 0.5}, "version": "1.0.0", "plugin": "Fernwell"})";

// A bare braced list cannot be passed to EXPECT_EQ, because its argument types are deduced. This
// gives the expected lines the vector type that the capture's lines are compared with.
std::vector<std::string> logLines (std::initializer_list<std::string> lines) { return lines; }
} // namespace

using PresetManagerList = PresetFolderTest;

TEST_F (PresetManagerList, FactoryOnlyListIsSortedAndStartsAndEndsAsPublished)
{
    // Shows that the list is built from the factory folder alone here; a missing User folder
    // counts as empty.
    EXPECT_FALSE (userFolder().exists());
    EXPECT_EQ (manager().getPresetList(), factoryNamesSorted);
}

TEST_F (PresetManagerList, UserNamesMixIntoOneCaseInsensitiveOrder)
{
    ASSERT_TRUE (manager().savePreset ("Bright Vocal"));
    ASSERT_TRUE (manager().savePreset ("ambient pad"));
    ASSERT_TRUE (manager().savePreset ("zz last"));

    const auto list = manager().getPresetList();
    ASSERT_EQ (list.size(), 27);
    // Neighbours are compared by index, 24 + 3 = 27 names in all. indexOf gives -1 for a missing
    // name, and that cannot equal another index plus one, so these checks also fail if the name on
    // the left is absent.
    EXPECT_EQ (list.indexOf ("Bright Vocal"), list.indexOf ("Booth - Whisper") + 1);
    EXPECT_EQ (list.indexOf ("Hall - Ballroom"), list.indexOf ("Bright Vocal") + 1);
    // Ignoring case, the two names first differ after "ambient ", where '-' sorts before 'p'. A
    // case-sensitive sort would put the lower-case name after the capitals instead.
    EXPECT_EQ (list.indexOf ("ambient pad"), list.indexOf ("Ambient - Pad Wash") + 1);
    EXPECT_EQ (list.indexOf ("Booth - Drum Close"), list.indexOf ("ambient pad") + 1);
    EXPECT_EQ (list[list.size() - 1], "zz last");
}

TEST_F (PresetManagerList, OnlyVisiblePresetFilesDirectlyInTheFoldersAreListed)
{
    // create() also makes the missing parent folders, so this line brings the User folder into
    // being for the files that follow.
    ASSERT_TRUE (userFolder().getChildFile ("Nested/Deep.json").create());
    ASSERT_TRUE (userFolder().getChildFile ("Folder.json").createDirectory());
    ASSERT_TRUE (userFolder().getChildFile ("notes.txt").create());
    // A leading dot marks a hidden file. The name ends in .json, so the extension alone would let
    // it into the list; the next line checks the same for the factory folder.
    ASSERT_TRUE (userFolder().getChildFile (".Hidden_temp1234.json").create());
    ASSERT_TRUE (factoryFolder().getChildFile (".Hall - Cathedral_tempabcd.json").create());
    ASSERT_TRUE (userFolder().getChildFile ("Visible.json").replaceWithText (userWetHalf));

    auto expected = factoryNamesSorted;
    expected.add ("Visible");
    // Sorted without regard to case, as the manager's list is, so the two arrays can be compared
    // whole.
    expected.sort (true);
    EXPECT_EQ (manager().getPresetList(), expected);
}

TEST_F (PresetManagerList, EmptyWhenBothFoldersAreMissing)
{
    presetsRoot().deleteRecursively();

    EXPECT_TRUE (manager().getPresetList().isEmpty());
    // With nothing to step to, both directions give back the current name unchanged.
    EXPECT_EQ (manager().selectNextPreset(), "Default");
    EXPECT_EQ (manager().selectPreviousPreset(), "Default");

    // The name is taken as given, with no preset behind it. This shows that the answer above was
    // the current name and not a fixed "Default".
    manager().setCurrentPresetName ("Gone Away");
    EXPECT_EQ (manager().selectNextPreset(), "Gone Away");
    EXPECT_EQ (manager().selectPreviousPreset(), "Gone Away");

    StderrCapture capture;
    EXPECT_FALSE (manager().isFactoryPreset ("Hall - Cathedral"));
    EXPECT_FALSE (manager().loadPreset ("Hall - Cathedral"));
    EXPECT_FALSE (manager().deletePreset ("Hall - Cathedral"));
    // Three calls leave one line: only loading reports a missing preset, while asking about or
    // deleting one is silent.
    EXPECT_EQ (capture.lines(), logLines ({ "[PresetManager] Preset not found: Hall - Cathedral" }));
    EXPECT_FALSE (presetsRoot().exists());
}

//==============================================================================
using PresetManagerFactoryFolder = PresetFolderTest;

TEST_F (PresetManagerFactoryFolder, WinsOverAUserFileOfTheSameName)
{
    const auto shadow = userFolder().getChildFile ("Hall - Cathedral.json");
    // The folder has to exist before the file is written. The file is placed by hand because
    // savePreset refuses a factory name.
    ASSERT_TRUE (userFolder().createDirectory());
    ASSERT_TRUE (shadow.replaceWithText (userWetHalf));

    EXPECT_EQ (manager().getPresetList(), factoryNamesSorted); // listed once

    StderrCapture capture;
    EXPECT_TRUE (manager().loadPreset ("Hall - Cathedral"));
    EXPECT_FALSE (manager().deletePreset ("Hall - Cathedral"));
    EXPECT_FALSE (manager().savePreset ("Hall - Cathedral"));

    // The refusals give the factory reason even though a user file of that name exists, so the
    // factory check comes before any use of that file.
    EXPECT_EQ (capture.lines(), logLines ({ "[PresetManager] Preset loaded: Hall - Cathedral",
                                            "[PresetManager] Cannot delete factory preset: Hall - Cathedral",
                                            "[PresetManager] Cannot overwrite factory preset: Hall - Cathedral" }));
    // WET is stored as a fraction and read back here on a scale of 0 to 100, so the user file's
    // 0.5 would give 50. The tolerance allows for float rounding in the conversion.
    EXPECT_NEAR (raw ("WET"), 45.0f, 1.0e-3f); // the factory file's value, not the user file's 50
    EXPECT_EQ (shadow.loadFileAsString(), userWetHalf);
}

TEST_F (PresetManagerFactoryFolder, AnyFilePlacedThereCountsAsFactory)
{
    // Being a factory preset depends on where the file lies, not on a fixed set of names.
    ASSERT_TRUE (factoryFolder().getChildFile ("Hand Made.json").replaceWithText (userWetHalf));

    EXPECT_TRUE (manager().getPresetList().contains ("Hand Made"));
    EXPECT_TRUE (manager().isFactoryPreset ("Hand Made"));
    EXPECT_FALSE (manager().isFactoryPreset ("Nowhere"));
    // The name must match in case, although the list is sorted without regard to it.
    EXPECT_FALSE (manager().isFactoryPreset ("hall - cathedral"));
    EXPECT_TRUE (manager().loadPreset ("Hand Made"));
    EXPECT_NEAR (raw ("WET"), 50.0f, 1.0e-3f);

    // Opened after the load above, which prints a line of its own that would otherwise end up in
    // this comparison.
    StderrCapture capture;
    EXPECT_FALSE (manager().deletePreset ("Hand Made"));
    EXPECT_EQ (capture.lines(), logLines ({ "[PresetManager] Cannot delete factory preset: Hand Made" }));
    EXPECT_TRUE (factoryFolder().getChildFile ("Hand Made.json").existsAsFile());
}

TEST_F (PresetManagerFactoryFolder, AFolderNamedLikeAPresetIsNoPreset)
{
    // The path exists but is not a file, so the lookup has to ask for a file and not merely for
    // something of that name.
    ASSERT_TRUE (factoryFolder().getChildFile ("Odd.json").createDirectory());

    EXPECT_FALSE (manager().isFactoryPreset ("Odd"));
    EXPECT_FALSE (manager().getPresetList().contains ("Odd"));

    StderrCapture capture;
    EXPECT_FALSE (manager().loadPreset ("Odd"));
    EXPECT_EQ (capture.lines(), logLines ({ "[PresetManager] Preset not found: Odd" }));
}

//==============================================================================
using PresetManagerSave = PresetFolderTest;

TEST_F (PresetManagerSave, RefusesFactoryAndEmptyNamesWithoutTouchingTheUserFolder)
{
    StderrCapture capture;
    EXPECT_FALSE (manager().savePreset ("Hall - Cathedral"));
    EXPECT_FALSE (manager().savePreset (""));
    // Two refusals, one line: an empty name is turned away without a message.
    EXPECT_EQ (capture.lines(), logLines ({ "[PresetManager] Cannot overwrite factory preset: Hall - Cathedral" }));

    // The refusal comes before the User folder is created, so a rejected save leaves no empty
    // folder behind.
    EXPECT_FALSE (userFolder().exists());
    EXPECT_EQ (manager().getCurrentPreset(), "Default");
}

TEST_F (PresetManagerSave, OverwritesItsOwnFileAndBecomesCurrent)
{
    StderrCapture capture;
    setNormalised ("WET", 0.1f);
    EXPECT_TRUE (manager().savePreset ("Twice"));
    setNormalised ("WET", 0.9f);
    EXPECT_TRUE (manager().savePreset ("Twice"));
    EXPECT_EQ (capture.lines(), logLines ({ "[PresetManager] Preset saved: Twice", "[PresetManager] Preset saved: Twice" }));

    EXPECT_EQ (manager().getCurrentPreset(), "Twice");
    // Moves the parameter away from both saved values, so the 90 below can come only from the
    // file, and from its second version: the first would give 10.
    setNormalised ("WET", 0.5f);
    ASSERT_TRUE (manager().loadPreset ("Twice"));
    EXPECT_NEAR (raw ("WET"), 90.0f, 1.0e-3f);
    // The search includes hidden files and folders, so a temporary file left over from either save
    // would make the count larger than one.
    EXPECT_EQ (userFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
}

TEST_F (PresetManagerSave, AFailedWriteIsSilentAndKeepsTheName)
{
    // A folder where the User folder should be cannot be written through;
    // making User a file does that without depending on permissions (the
    // tests may run as root).
    ASSERT_TRUE (userFolder().replaceWithText ("in the way"));

    StderrCapture capture;
    EXPECT_FALSE (manager().savePreset ("Blocked"));
    EXPECT_TRUE (capture.finish().empty());
    // The name changes only once the file has been written; otherwise it would name a preset that
    // does not exist.
    EXPECT_EQ (manager().getCurrentPreset(), "Default");
    EXPECT_EQ (userFolder().loadFileAsString(), "in the way");
}

//==============================================================================
using PresetManagerLoad = PresetFolderTest;

TEST_F (PresetManagerLoad, MissingNamesAreLoggedAndEmptyNamesAreNot)
{
    StderrCapture capture;
    EXPECT_FALSE (manager().loadPreset ("Nowhere"));
    EXPECT_FALSE (manager().loadPreset (""));
    EXPECT_EQ (capture.lines(), logLines ({ "[PresetManager] Preset not found: Nowhere" }));
    EXPECT_EQ (manager().getCurrentPreset(), "Default");
}

TEST_F (PresetManagerLoad, UnusableUserFilesFailSilentlyAndChangeNothing)
{
    ASSERT_TRUE (manager().savePreset ("Keep Me"));
    // Changes WET after the save without touching the file. The 70 checked below differs from the
    // 10 that a partly read file with 0.1 would leave.
    setNormalised ("WET", 0.7f);

    // Three ways to be unusable: JSON that is cut off, valid JSON whose top level is an array
    // instead of an object, and no text at all.
    const std::pair<const char*, const char*> files[] {
        { "Broken", "{\"parameters\": {\"WET\": 0.1" },
        { "Array", "[{\"parameters\": {\"WET\": 0.1}}]" },
        { "Empty", "" },
    };

    for (const auto& [name, content] : files)
    {
        SCOPED_TRACE (name);
        // The file must be there, or the load would take the "Preset not found" path, which does
        // log.
        ASSERT_TRUE (userFolder().getChildFile (juce::String (name) + ".json").create());
        userFolder().getChildFile (juce::String (name) + ".json").replaceWithText (content);

        StderrCapture capture;
        EXPECT_FALSE (manager().loadPreset (name));
        // Loading by name says nothing about a file it cannot use, whereas loadPresetFromFile logs
        // a parse failure.
        EXPECT_TRUE (capture.finish().empty());
        EXPECT_EQ (manager().getCurrentPreset(), "Keep Me");
        EXPECT_NEAR (raw ("WET"), 70.0f, 1.0e-3f);
    }
}

TEST_F (PresetManagerLoad, FromAnywhereMakesTheBaseNameCurrentWithoutListingIt)
{
    const auto desktop = juce::File (juce::String (privateHome.string())).getChildFile ("Desktop");
    const auto good = desktop.getChildFile ("Far Away.json");
    const auto broken = desktop.getChildFile ("Broken.json");
    const auto missing = desktop.getChildFile ("Missing.json");
    ASSERT_TRUE (desktop.createDirectory());
    ASSERT_TRUE (good.replaceWithText (userWetHalf));
    ASSERT_TRUE (broken.replaceWithText ("{ not json"));
    ASSERT_TRUE (manager().loadPreset ("Hall - Cathedral"));

    // Opened after the factory preset is loaded, so that its line is not among the four expected
    // ones.
    StderrCapture capture;
    // The failing loads come before the good one, so "Hall - Cathedral" is still the name to be
    // kept when the broken file is tried.
    EXPECT_FALSE (manager().loadPresetFromFile (broken));
    EXPECT_EQ (manager().getCurrentPreset(), "Hall - Cathedral");
    EXPECT_FALSE (manager().loadPresetFromFile (missing));
    // A folder is reported in the same words as a missing file.
    EXPECT_FALSE (manager().loadPresetFromFile (desktop));
    EXPECT_TRUE (manager().loadPresetFromFile (good));

    EXPECT_EQ (capture.lines(), logLines ({ "[PresetManager] Failed to parse preset file: " + broken.getFullPathName().toStdString(),
                                            "[PresetManager] File not found: " + missing.getFullPathName().toStdString(),
                                            "[PresetManager] File not found: " + desktop.getFullPathName().toStdString(),
                                            "[PresetManager] Preset loaded from file: " + good.getFullPathName().toStdString() }));

    EXPECT_EQ (manager().getCurrentPreset(), "Far Away");
    EXPECT_NEAR (raw ("WET"), 50.0f, 1.0e-3f);
    EXPECT_FALSE (manager().getPresetList().contains ("Far Away"));
    // "Far Away" is current but not in the list, so stepping starts at the first entry.
    EXPECT_EQ (manager().selectNextPreset(), "Ambient - Cloud Nine");
    EXPECT_FALSE (userFolder().exists()); // read where it is, never copied
    desktop.deleteRecursively();
}

//==============================================================================
using PresetManagerDelete = PresetFolderTest;

TEST_F (PresetManagerDelete, TheCurrentPresetGoesBackToDefaultAndKeepsItsValues)
{
    setNormalised ("WET", 0.8f);
    ASSERT_TRUE (manager().savePreset ("Mine"));
    ASSERT_TRUE (manager().savePreset ("Other"));
    ASSERT_TRUE (manager().loadPreset ("Mine"));

    StderrCapture capture;
    // Deleting a preset that is not current leaves the current name alone; only the next deletion
    // resets it to "Default".
    EXPECT_TRUE (manager().deletePreset ("Other"));
    EXPECT_EQ (manager().getCurrentPreset(), "Mine");
    EXPECT_TRUE (manager().deletePreset ("Mine"));
    EXPECT_EQ (manager().getCurrentPreset(), "Default");
    // Deleting removes the file and the name but resets no parameter: the sound stays at 80.
    EXPECT_NEAR (raw ("WET"), 80.0f, 1.0e-3f);
    EXPECT_FALSE (manager().deletePreset ("Mine"));
    EXPECT_FALSE (manager().deletePreset (""));
    // Covers four calls: two deletions that succeed, one of a file already gone and one with an
    // empty name. None of them logs.
    EXPECT_TRUE (capture.finish().empty());

    EXPECT_FALSE (userFolder().getChildFile ("Mine.json").exists());
    EXPECT_EQ (manager().getPresetList(), factoryNamesSorted);
}

TEST_F (PresetManagerDelete, ComparesTheCurrentNameExactly)
{
    ASSERT_TRUE (manager().savePreset ("Case"));
    // The name now differs from the saved preset's in case alone. The file is deleted, but the
    // name does not count as the deleted one and so is not reset to "Default".
    manager().setCurrentPresetName ("case");
    EXPECT_TRUE (manager().deletePreset ("Case"));
    EXPECT_EQ (manager().getCurrentPreset(), "case");
}

//==============================================================================
using PresetManagerStep = PresetFolderTest;

TEST_F (PresetManagerStep, WrapsAtBothEndsAndStartsFromTheTopWhenTheNameIsNotListed)
{
    // clang-format off
    const struct
    {
        // Set directly by name, so it may be something that no preset has, or empty.
        const char* current;
        const char* next;
        const char* previous;
    } cases[] {
        { "Default",                 "Ambient - Cloud Nine", "Ambient - Cloud Nine" },
        { "Spring - Vintage Spring", "Ambient - Cloud Nine", "Spring - Twang" },
        { "Ambient - Cloud Nine",    "Ambient - Ethereal",   "Spring - Vintage Spring" },
        { "Hall - Cathedral",        "Hall - Concert Hall",  "Hall - Ballroom" },
        { "hall - cathedral",        "Ambient - Cloud Nine", "Ambient - Cloud Nine" }, // exact match only
        { "",                        "Ambient - Cloud Nine", "Ambient - Cloud Nine" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        manager().setCurrentPresetName (c.current);
        EXPECT_EQ (manager().selectNextPreset(), c.next);
        EXPECT_EQ (manager().selectNextPreset(), c.next); // stepping changes nothing
        // Of the 24 names, index 0 steps back to index 23. A name that is not listed gives the
        // first entry in this direction too, not the last.
        EXPECT_EQ (manager().selectPreviousPreset(), c.previous);
        EXPECT_EQ (manager().getCurrentPreset(), c.current);
    }
}

TEST_F (PresetManagerStep, ASinglePresetIsItsOwnNeighbour)
{
    // Without the factory presets the list holds just the saved one, so wrapping in either
    // direction comes back to index 0.
    factoryFolder().deleteRecursively();
    ASSERT_TRUE (manager().savePreset ("Only"));

    EXPECT_EQ (manager().selectNextPreset(), "Only");
    EXPECT_EQ (manager().selectPreviousPreset(), "Only");
}

//==============================================================================
namespace
{
/** Sets or clears an environment variable for a scope. The tests that use it
    run no other thread that reads the environment. */
class ScopedEnvironment
{
public:
    // The name is kept as a pointer, so the string passed in must outlive this object; a literal
    // does.
    ScopedEnvironment (const char* nameToSet, std::optional<std::string> value) : name (nameToSet)
    {
        // Copies the old value before anything is changed, because the pointer from getenv may no
        // longer be valid after setenv or unsetenv.
        if (const char* old = std::getenv (name))
            previous = old;

        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    // Puts back what the constructor found, also when a failed assertion leaves the scope early. A
    // variable that was not set is removed again rather than left empty.
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    // Empty when the variable was not set at all, which is a different state from being set to an
    // empty string.
    std::optional<std::string> previous;
};
} // namespace

using PresetManagerFolder = PresetFolderTest;

TEST_F (PresetManagerFolder, FollowsAnAbsoluteXdgDataHomeAndOtherwiseTheHomeFolder)
{
    const auto home = juce::File (juce::String (privateHome.string()));
    const auto fallback = home.getChildFile (".local/share/Fernwell/Presets");

    // clang-format off
    const struct
    {
        // No value means the variable is unset; an empty string means set but empty. Both lead to
        // the home folder, and so do a relative path and one starting with a tilde, because
        // neither counts as absolute. A trailing slash makes no difference.
        std::optional<std::string> xdgDataHome;
        juce::File expected;
    } cases[] {
        { std::nullopt,                        fallback },
        { std::string(),                       fallback },
        { std::string ("relative/data"),       fallback },
        { std::string ("~/data"),              fallback },
        { home.getChildFile ("xdg").getFullPathName().toStdString(),       home.getChildFile ("xdg/Fernwell/Presets") },
        { home.getChildFile ("xdg").getFullPathName().toStdString() + "/", home.getChildFile ("xdg/Fernwell/Presets") },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xdgDataHome.value_or ("(unset)"));
        // Lives for one round of the loop, so the old value is restored before the next case sets
        // its own.
        const ScopedEnvironment environment ("XDG_DATA_HOME", c.xdgDataHome);
        // One manager gives different answers from round to round, so the folder is worked out
        // from the environment at the time of the call and not remembered.
        EXPECT_EQ (manager().getPresetsDirectory().getFullPathName(), c.expected.getFullPathName());
    }

    EXPECT_FALSE (home.getChildFile ("xdg").exists()); // asking creates nothing

    // The name given to the constructor becomes the folder under the data home. This runs after
    // the loop, when the variable is back to its earlier state and the home folder applies again.
    BrisquelPresetManager other (processor->apvts, "Other Name");
    EXPECT_EQ (other.getPresetsDirectory(), home.getChildFile (".local/share/Other Name/Presets"));
    EXPECT_EQ (manager().getPresetsDirectory(), presetsRoot());
}

TEST (PresetFileReplacement, FailsWithoutLeavingATemporaryFileBehind)
{
    // There is no fixture here, so the test clears the folder itself, both before it starts and at
    // the end.
    presetsRoot().deleteRecursively();
    const auto folder = presetsRoot().getChildFile ("Blocked");
    ASSERT_TRUE (folder.createDirectory());

    // A folder where the file should be cannot be replaced by a rename.
    const auto target = folder.getChildFile ("Preset.json");
    ASSERT_TRUE (target.createDirectory());

    EXPECT_FALSE (BrisquelPresetManager::replaceFileAtomically (target, "{}"));
    EXPECT_TRUE (target.isDirectory());
    // Skips hidden files, leaving just the blocking folder. The next line looks for names starting
    // with a dot, where an unfinished temporary file would be found.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").size(), 0);

    // And a missing folder is a failure, not a crash or a stray file.
    EXPECT_FALSE (BrisquelPresetManager::replaceFileAtomically (folder.getChildFile ("none/Preset.json"), "{}"));

    presetsRoot().deleteRecursively();
}
