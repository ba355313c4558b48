// SPDX-License-Identifier: AGPL-3.0-or-later
// Preset names come from the web page. A name that is not a plain file name
// must never reach a file outside the Factory and User folders: every
// operation refuses it, says so in one line, and the disk stays as it was.

#include "PresetTestSupport.h"

using namespace fernwell::test;

namespace
{
juce::File sandbox() { return juce::File (juce::String (privateHome.string())); }

juce::String outsideTheFolders() { return sandbox().getChildFile ("outside").getFullPathName(); }

struct HostileName
{
    juce::String name;
    std::string logged; // how the refusal line shows it
};

std::vector<HostileName> hostileNames()
{
    return {
        { "../x", "../x" },
        { "../../x", "../../x" },
        { "../Factory/x", "../Factory/x" },
        { "a/b", "a/b" },
        { "x/", "x/" },
        { "..", ".." },
        { ".", "." },
        { "...", "..." },
        { ".hidden", ".hidden" }, // would be saved but never listed
        { "/etc/passwd", "/etc/passwd" },
        { outsideTheFolders(), outsideTheFolders().toStdString() },
        { "C:\\x", "C:\\x" },
        { "..\\..\\x", "..\\..\\x" },
        { "~", "~" },
        { "~/x", "~/x" },
        { "~root", "~root" },
        { "line\nbreak", "line\\nbreak" },
        { "carriage\rreturn", "carriage\\rreturn" },
        { "tab\there", "tab\\there" },
        { "bell\x01", "bell\\x01" },
        { "escape\x1b[2J", "escape\\x1b[2J" },
        { "delete\x7f", "delete\\x7f" },
        { juce::String::fromUTF8 ("c1\xc2\x85next"), "c1\\x85next" }, // U+0085, NEXT LINE
    };
}

const char* const decoyText = R"({"parameters": {"WET": 0.01, "DRY": 0.01}})";

/** Puts a preset file wherever a careless join of folder and name would
    land, as long as that is inside the sandbox, so that a load would change
    the parameters and a save or delete would change the tree. */
void placeDecoys (const juce::String& name)
{
    for (const auto& folder : { factoryFolder(), userFolder() })
    {
        const auto target = folder.getChildFile (name + ".json");

        if (target.isAChildOf (sandbox()) && ! target.exists())
        {
            ASSERT_TRUE (target.create());
            ASSERT_TRUE (target.replaceWithText (decoyText));
        }
    }
}

using Operation = std::function<bool (BrisquelPresetManager&, const juce::String&)>;

// clang-format off
const std::pair<const char*, Operation> operations[] {
    { "save",      [] (auto& m, const auto& n) { return m.savePreset (n); } },
    { "load",      [] (auto& m, const auto& n) { return m.loadPreset (n); } },
    { "delete",    [] (auto& m, const auto& n) { return m.deletePreset (n); } },
    { "isFactory", [] (auto& m, const auto& n) { return m.isFactoryPreset (n); } },
};
// clang-format on
} // namespace

using PresetPathSafety = PresetFolderTest;

TEST_F (PresetPathSafety, HostileNamesAreRefusedWithOneLineAndChangeNothingOnDisk)
{
    ASSERT_TRUE (manager().savePreset ("Mine")); // a User folder with a real preset in it
    setNormalised ("WET", 0.6f);
    const auto listBefore = manager().getPresetList();

    for (const auto& hostile : hostileNames())
        placeDecoys (hostile.name);

    const juce::File passwd ("/etc/passwd"), passwdPreset ("/etc/passwd.json");
    const bool passwdPresetExisted = passwdPreset.exists();
    const auto passwdSize = passwd.getSize();
    const auto passwdModified = passwd.getLastModificationTime();

    for (const auto& hostile : hostileNames())
    {
        EXPECT_FALSE (BrisquelPresetManager::isValidPresetName (hostile.name)) << hostile.logged;

        for (const auto& [operationName, operation] : operations)
        {
            SCOPED_TRACE (std::string (operationName) + " of " + hostile.logged);
            const auto before = snapshotTree (sandbox());

            StderrCapture capture;
            EXPECT_FALSE (operation (manager(), hostile.name));
            EXPECT_EQ (capture.lines(), std::vector<std::string> { "[PresetManager] Invalid preset name: " + hostile.logged });

            EXPECT_EQ (snapshotTree (sandbox()), before);
            EXPECT_EQ (manager().getCurrentPreset(), "Mine");
            EXPECT_NEAR (raw ("WET"), 60.0f, 1.0e-3f);
            EXPECT_NEAR (raw ("DRY"), 100.0f, 1.0e-3f);
        }
    }

    if (! passwdPresetExisted && passwdPreset.exists())
    {
        ADD_FAILURE() << "a hostile name wrote " << passwdPreset.getFullPathName();
        passwdPreset.deleteFile(); // the tests may run as root: leave no trace behind
    }

    EXPECT_EQ (passwd.getSize(), passwdSize);
    EXPECT_EQ (passwd.getLastModificationTime(), passwdModified);

    // Of the decoys that landed inside the folders only Factory/x.json has a
    // name an operation accepts; the others are not offered either.
    auto expected = listBefore;
    expected.add ("x");
    expected.sort (true);
    EXPECT_EQ (manager().getPresetList(), expected);
}

TEST_F (PresetPathSafety, EmptyNameIsRefusedQuietlyByEveryOperation)
{
    const auto before = snapshotTree (sandbox());

    StderrCapture capture;
    EXPECT_FALSE (manager().savePreset (""));
    EXPECT_FALSE (manager().loadPreset (""));
    EXPECT_FALSE (manager().deletePreset (""));
    EXPECT_FALSE (manager().isFactoryPreset (""));
    EXPECT_TRUE (capture.finish().empty());
    EXPECT_EQ (snapshotTree (sandbox()), before);
}

TEST_F (PresetPathSafety, PlainNamesWithUnusualCharactersStillWork)
{
    const juce::String names[] {
        "My Preset (2)",
        "a.b.c",
        "x~",
        "trailing space ",
        "C:x",
        juce::String::fromUTF8 ("K\xc3\xbchl & w\xc3\xa4rmer \xe2\x80\x94 \xe6\xb5\x8b\xe8\xaf\x95"),
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        EXPECT_TRUE (BrisquelPresetManager::isValidPresetName (name));

        setNormalised ("WET", 0.3f);
        ASSERT_TRUE (manager().savePreset (name));
        EXPECT_TRUE (userFolder().getChildFile (name + ".json").existsAsFile());
        setNormalised ("WET", 0.9f);
        ASSERT_TRUE (manager().loadPreset (name));
        EXPECT_NEAR (raw ("WET"), 30.0f, 1.0e-3f);
        EXPECT_FALSE (manager().isFactoryPreset (name));
        ASSERT_TRUE (manager().deletePreset (name));
        EXPECT_FALSE (userFolder().getChildFile (name + ".json").exists());
    }
}

TEST_F (PresetPathSafety, WhateverANameWithANulBecomesStaysInsideTheUserFolder)
{
    // A page can put "\u0000" into a string. JUCE's JSON reader refuses it,
    // so the web view's bridge (which reads each message with
    // JSON::fromString) drops such a call before any native function runs.
    EXPECT_TRUE (juce::JSON::fromString (R"({"name": "savePreset", "params": ["ok\u0000/../../escaped"]})").isVoid());

    // Every other road ends the text at the NUL; whatever arrives must still
    // stay inside the User folder.
    const std::string withNul ("ok\0/../../escaped", 17);

    const juce::String arrivals[] {
        juce::String (withNul),
        juce::var (juce::String (withNul)).toString(),
        juce::String (juce::CharPointer_UTF8 (withNul.data()), juce::CharPointer_UTF8 (withNul.data() + withNul.size())),
        juce::String::fromUTF8 (withNul.data(), (int) withNul.size()),
    };

    for (const auto& arrived : arrivals)
    {
        SCOPED_TRACE (arrived.toStdString());

        const auto before = snapshotTree (sandbox());
        StderrCapture capture;
        const bool saved = manager().savePreset (arrived);
        const auto lines = capture.lines();
        auto after = snapshotTree (sandbox());

        if (saved)
        {
            // The only change: the User folder (first save) and the one file in it.
            const auto userKey = userFolder().getRelativePathFrom (sandbox()).toStdString();
            const auto fileKey = userFolder().getChildFile (arrived + ".json").getRelativePathFrom (sandbox()).toStdString();
            EXPECT_TRUE (userFolder().getChildFile (arrived + ".json").getParentDirectory() == userFolder());
            EXPECT_EQ (after.count (fileKey), 1u);
            after.erase (fileKey);

            if (before.count (userKey + "/") == 0)
                after.erase (userKey + "/");

            EXPECT_EQ (lines, std::vector<std::string> { "[PresetManager] Preset saved: " + arrived.toStdString() });
            EXPECT_TRUE (manager().deletePreset (arrived));
        }
        else
        {
            EXPECT_EQ (lines.size(), 1u);
        }

        EXPECT_EQ (after, before);
    }

    EXPECT_FALSE (presetsRoot().getSiblingFile ("escaped.json").exists());
    EXPECT_FALSE (sandbox().getChildFile ("escaped.json").exists());
}
