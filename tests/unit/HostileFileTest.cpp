// SPDX-License-Identifier: AGPL-3.0-or-later
// Files and state blocks as a damaged download, a broken disk or a hostile
// user makes them: nested far deeper than any real document, larger than any
// preset, text after the document, or no file at all but a FIFO, a device or
// a folder. Each is refused with its result and its log line, without
// blocking, without reading what is not a preset file, and without touching
// the presets folder; the preset list leaves out what it cannot read.

#include <gtest/gtest.h>

#include "PresetTestSupport.h"

#include <filesystem>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fernwell::test;

namespace
{
namespace fs = std::filesystem;

juce::String nestedArrays (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}

/** A preset document setting WET to 0.25. */
const juce::String plainDocument = "{\"parameters\": {\"WET\": 0.25}}";

/** The same document with an "extra" member that holds arrays nested so
    that the whole document is the given number of levels deep (at least 2,
    the depth of "parameters"). */
juce::String documentNested (int depth)
{
    return "{\"parameters\": {\"WET\": 0.25}, \"extra\": " + nestedArrays (depth - 1) + "}";
}

/** Every entry under the folder: a regular file's content, a link's target,
    or the kind of anything else. Nothing but regular files is read. */
std::map<std::string, std::string> describeTree (const juce::File& root)
{
    std::map<std::string, std::string> entries;
    const fs::path base (root.getFullPathName().toStdString());

    for (const auto& entry : fs::recursive_directory_iterator (base))
    {
        const auto key = fs::relative (entry.path(), base).string();
        const auto status = entry.symlink_status();

        if (fs::is_symlink (status))
            entries[key] = "link to " + fs::read_symlink (entry.path()).string();
        else if (fs::is_regular_file (status))
            entries[key] = juce::File (entry.path().string()).loadFileAsString().toStdString();
        else
            entries[key] = "kind " + std::to_string ((int) status.type()) + " mode " + std::to_string ((int) status.permissions());
    }

    return entries;
}

struct PresetFileCase
{
    const char* name;
    std::function<void (const juce::File&)> make; // creates the file at that path
    bool loads;
    const char* fromFileLine; // what loadPresetFromFile logs after "[PresetManager] ", {} the path
    const char* byNameLine;   // what loadPreset logs, or nullptr for nothing
    bool listed;
};

void writeText (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr)) << file.getFullPathName();
}

/** The plain document followed by white space up to the size in bytes. */
void writePadded (const juce::File& file, juce::int64 size)
{
    writeText (file, plainDocument + juce::String::repeatedString (" ", (int) size - plainDocument.length()));
}
} // namespace

class HostilePresetFiles : public PresetFolderTest
{
};

TEST_F (HostilePresetFiles, BeyondTheLimitsAreRefusedWithTheirLineWithoutChangingTheFolder)
{
    constexpr auto limit = BrisquelPresetManager::maxPresetFileBytes;
    const char* const parseFailure = "Failed to parse preset file: {}";
    const char* const notRegular = "Preset file is not a regular file: {}";
    const char* const tooLarge = "Preset file is larger than 1048576 bytes: {}";

    // clang-format off
    const std::vector<PresetFileCase> cases {
        { "Nested 64",       [] (const juce::File& f) { writeText (f, documentNested (64)); },     true,  "Preset loaded from file: {}", "Preset loaded: Nested 64", true },
        { "Nested 65",       [] (const juce::File& f) { writeText (f, documentNested (65)); },     false, parseFailure, nullptr, true },
        { "Nested 1000",     [] (const juce::File& f) { writeText (f, documentNested (1000)); },   false, parseFailure, nullptr, true },
        { "Nested 20000",    [] (const juce::File& f) { writeText (f, documentNested (20000)); },  false, parseFailure, nullptr, true },
        { "Nested 100000",   [] (const juce::File& f) { writeText (f, documentNested (100000)); }, false, parseFailure, nullptr, true },
        { "Objects 50000",   [] (const juce::File& f) { writeText (f, juce::String::repeatedString ("{\"parameters\":", 50000)); },
                             false, parseFailure, nullptr, true },
        { "Trailing text",   [] (const juce::File& f) { writeText (f, plainDocument + "}garbage"); }, false, parseFailure, nullptr, true },
        { "Two documents",   [] (const juce::File& f) { writeText (f, plainDocument + "\n" + plainDocument); }, false, parseFailure, nullptr, true },
        { "One MiB",         [] (const juce::File& f) { writePadded (f, limit); },     true,  "Preset loaded from file: {}", "Preset loaded: One MiB", true },
        { "One MiB and one", [] (const juce::File& f) { writePadded (f, limit + 1); }, false, tooLarge, tooLarge, false },
        { "FIFO",            [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0644), 0); },
                             false, notRegular, notRegular, false },
        { "Zero device",     [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, false)); },
                             false, notRegular, notRegular, false },
        { "Folder",          [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); }, false, "File not found: {}", "Preset not found: Folder", false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = userFolder().getChildFile (juce::String (c.name) + ".json");
        ASSERT_TRUE (userFolder().createDirectory());
        c.make (file);

        const auto before = describeTree (presetsRoot());
        const auto path = file.getFullPathName();
        const auto expectedLine = [&path] (const char* line) {
            return std::vector<std::string> { ("[PresetManager] " + juce::String (line).replace ("{}", path)).toStdString() };
        };

        for (const bool byName : { false, true })
        {
            SCOPED_TRACE (byName ? "loadPreset" : "loadPresetFromFile");
            setNormalised ("WET", 0.75f);
            manager().setCurrentPresetName ("Before");

            StderrCapture capture;
            EXPECT_EQ (byName ? manager().loadPreset (c.name) : manager().loadPresetFromFile (file), c.loads);
            const auto lines = capture.lines();
            const char* line = byName ? c.byNameLine : c.fromFileLine;

            if (line == nullptr)
                EXPECT_TRUE (lines.empty()) << lines.front();
            else
                EXPECT_EQ (lines, expectedLine (line));

            EXPECT_FLOAT_EQ (normalised ("WET"), c.loads ? 0.25f : 0.75f);
            EXPECT_EQ (manager().getCurrentPreset(), c.loads ? juce::String (c.name) : juce::String ("Before"));
        }

        EXPECT_EQ (describeTree (presetsRoot()), before);
        EXPECT_EQ (manager().getPresetList().contains (c.name), c.listed);
        EXPECT_EQ (manager().getPresetList().size(), 24 + (c.listed ? 1 : 0));

        if (file.isDirectory())
            file.deleteRecursively();
        else
            ::unlink (path.toRawUTF8());
    }
}

TEST_F (HostilePresetFiles, AFileThatCannotBeOpenedIsReportedAsUnreadableNotDamaged)
{
    const auto file = userFolder().getChildFile ("Locked.json");
    ASSERT_TRUE (userFolder().createDirectory());
    writeText (file, plainDocument);
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    // Root opens a file of mode 000 all the same; with another file system
    // user ID (this thread's alone) it loses that privilege, and the checks
    // are those any user meets.
    const bool asRoot = ::geteuid() == 0;

    if (asRoot)
        ::setfsuid (65534);

    const bool opens = juce::FileInputStream (file).openedOk();
    std::vector<std::string> lines;
    bool loaded = true;

    if (! opens)
    {
        StderrCapture capture;
        loaded = manager().loadPresetFromFile (file);
        lines = capture.lines();
    }

    if (asRoot)
        ::setfsuid (0);

    ::chmod (file.getFullPathName().toRawUTF8(), 0644);

    if (opens)
        GTEST_SKIP() << "this process can read a file of mode 000";

    EXPECT_FALSE (loaded);
    EXPECT_EQ (lines, std::vector<std::string> { ("[PresetManager] Preset file is not readable (permission denied): " + file.getFullPathName()).toStdString() });
}

//==============================================================================
namespace
{
/** A state block as the host stores it, around XML text of our choosing. */
juce::MemoryBlock stateBlock (const juce::String& text)
{
    juce::MemoryOutputStream block;
    block.writeInt (0x21324356);
    block.writeInt ((int) text.getNumBytesAsUTF8());
    block.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    block.writeByte (0);
    return block.getMemoryBlock();
}

/** A "Parameters" document setting WET to 12 whose elements nest the given
    number of levels deep, the document element included. */
juce::String stateNested (int depth)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"Restored\">"
           "<PARAM id=\"WET\" value=\"12\"/>"
           + juce::String::repeatedString ("<a>", depth - 1) + juce::String::repeatedString ("</a>", depth - 1) + "</Parameters>";
}
} // namespace

TEST_F (HostilePresetFiles, StateBlocksNestedTooDeeplyAreRefusedAsAWhole)
{
    // clang-format off
    struct Case { const char* name; juce::String text; bool restores; };
    const Case cases[] {
        { "64 levels",       stateNested (64),     true },
        { "65 levels",       stateNested (65),     false },
        { "1000 levels",     stateNested (1000),   false },
        { "20000 levels",    stateNested (20000),  false },
        { "100000 levels",   stateNested (100000), false },
        { "100000 unclosed", "<?xml version=\"1.0\"?> <Parameters currentPreset=\"Restored\">" + juce::String::repeatedString ("<a>", 100000), false },
        { "entity of itself", "<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY a \"&xa;\">]>"
                              "<Parameters currentPreset=\"Restored\"><PARAM id=\"WET\" value=\"12\"/>&a;</Parameters>", false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setNormalised ("WET", 0.75f);
        manager().setCurrentPresetName ("Before");
        const auto wetBefore = raw ("WET");

        const auto block = stateBlock (c.text);
        processor->setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (manager().getCurrentPreset(), c.restores ? "Restored" : "Before");
        EXPECT_FLOAT_EQ (raw ("WET"), c.restores ? 12.0f : wetBefore);
    }
}
