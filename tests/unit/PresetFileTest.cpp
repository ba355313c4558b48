// SPDX-License-Identifier: AGPL-3.0-or-later
// Preset documents on disk and back: the exact text both writers produce, the
// factory table as written, and how applyPresetJson treats every kind of
// document it can be handed.

#include "PresetTestSupport.h"

#include <cmath>

using namespace fernwell::test;

namespace
{
// A file that cannot be opened reads as an empty string, so a missing preset shows up as a failed
// text comparison rather than as an error of its own.
juce::String fileText (const juce::File& file)
{
    return file.loadFileAsString();
}

/** Listens to every parameter and records which ones changed, in order, and
    whether anyone opened a gesture. */
struct ParameterChangeRecorder : juce::AudioProcessorParameter::Listener
{
    // Registers with every parameter of the processor, so the recorder has to be built before the
    // change it is meant to hear.
    explicit ParameterChangeRecorder (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    // The parameters keep plain pointers to their listeners, so the recorder must take itself off
    // again while the processor is still alive.
    ~ParameterChangeRecorder() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    // The callback delivers only an index into the processor's parameter list. The ID lives on
    // RangedAudioParameter, hence the cast. Its result is used unchecked, so every parameter of
    // the processor has to be of that kind.
    void parameterValueChanged (int index, float) override
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        changed.push_back (parameter->getParameterID().toStdString());
    }

    // Counts the begin and the end of a gesture alike, so one complete gesture adds two. The test
    // only asks whether the count is still zero.
    void parameterGestureChanged (int, bool) override { ++gestures; }

    juce::AudioProcessor& processor;
    // IDs in the order the notifications arrived. Nothing is merged, so a parameter that is
    // notified twice appears twice.
    std::vector<std::string> changed;
    int gestures = 0;
};
} // namespace

//==============================================================================
using PresetFileText = PresetFolderTest;

// Pins the user document down to the character: member order, spacing and number format. Each
// position is a float widened to double and written with up to fifteen decimals, so 0.6f becomes
// 0.600000023841858, while 0.25f, which is exact in binary, stays 0.25.
TEST_F (PresetFileText, UserPresetIsOneLineInParameterOrderWithWidenedFloats)
{
    setNormalised ("TYPE", 0.6f); // Spring: 3 / 5 in single precision
    setNormalised ("CHARACTER", 0.25f);
    setNormalised ("WET", 0.5f);
    setNormalised ("DRY", 1.0f);
    setNormalised ("DECAY", 0.0f);
    setNormalised ("SIZE", 0.33f);   // 33 %, stored as 0.33f widened
    setNormalised ("LPFREQ", 0.21f); // snaps to 100 Hz, i.e. 80 / 380
    setNormalised ("LPON", 1.0f);

    ASSERT_TRUE (manager().savePreset ("Bright Vocal"));

    // The preset's name is used unchanged as the file name, space included, with .json added.
    const auto file = userFolder().getChildFile ("Bright Vocal.json");
    // LPFREQ was set to 0.21 but appears as 0.2105..., because the document holds the position
    // after snapping. There is no "factory" member here, unlike in the factory documents.
    EXPECT_EQ (fileText (file),
               "{\"parameters\": {\"TYPE\": 0.600000023841858, \"CHARACTER\": 0.25, \"WET\": 0.5, \"DRY\": 1.0, "
               "\"DECAY\": 0.0, \"SIZE\": 0.330000013113022, \"LPFREQ\": 0.210526317358017, \"LPON\": 1.0}, "
               "\"version\": \"1.0.0\", \"plugin\": \"Fernwell\"}");

    // Reading it back brings every parameter to exactly the saved position.
    std::map<std::string, float> saved;

    // The reference values are read back from the parameters and not taken from the arguments
    // above, since setting a position may snap it to a step.
    for (auto* id : allParameterIds)
        saved[id] = normalised (id);

    // Moves the parameters away from what was saved. A load that did nothing would leave WET near
    // 0.9 instead of 0.5.
    for (auto* id : allParameterIds)
        setNormalised (id, 0.9f);

    ASSERT_TRUE (manager().loadPreset ("Bright Vocal"));

    // Exact equality is intended: the written decimals must lead back to the same float, not
    // merely to one close by.
    for (auto* id : allParameterIds)
        EXPECT_EQ (normalised (id), saved[id]) << id;

    // The same positions in real units: 0.6 * 5 is choice 3, 20 + 0.2105 * 380 is 100 Hz, and 0.33
    // of 100 is 33 %.
    EXPECT_EQ (raw ("TYPE"), 3.0f);
    EXPECT_EQ (raw ("LPFREQ"), 100.0f);
    EXPECT_EQ (raw ("SIZE"), 33.0f);
}

// Factory documents differ from user documents in two ways: the IDs stand in alphabetical order,
// and a fourth member, "factory": true, closes the object.
TEST_F (PresetFileText, FactoryFileListsParametersByIdAndMarksItselfFactory)
{
    // LPFREQ is written as 0.21f widened, not as the snapped 0.2105... of a user preset. The
    // table's numbers go into the file without passing through a parameter first.
    EXPECT_EQ (fileText (factoryFolder().getChildFile ("Hall - Cathedral.json")),
               "{\"parameters\": {\"CHARACTER\": 0.449999988079071, \"DECAY\": 0.800000011920929, "
               "\"DRY\": 0.850000023841858, \"LPFREQ\": 0.209999993443489, \"LPON\": 1.0, "
               "\"SIZE\": 0.899999976158142, \"TYPE\": 0.400000005960464, \"WET\": 0.449999988079071}, "
               "\"version\": \"1.0.0\", \"plugin\": \"Fernwell\", \"factory\": true}");

    // A second document for the values the first one lacks: TYPE and LPON at zero, which must
    // still be written with a decimal, as 0.0.
    EXPECT_EQ (fileText (factoryFolder().getChildFile ("Booth - Vocal Booth.json")),
               "{\"parameters\": {\"CHARACTER\": 0.5, \"DECAY\": 0.330000013113022, \"DRY\": 1.0, "
               "\"LPFREQ\": 0.469999998807907, \"LPON\": 0.0, \"SIZE\": 0.300000011920929, \"TYPE\": 0.0, "
               "\"WET\": 0.200000002980232}, \"version\": \"1.0.0\", \"plugin\": \"Fernwell\", \"factory\": true}");

    // Snapping happens on loading instead. LPFREQ 0.21 gives 20 + 0.21 * 380 = 99.8, which lands
    // on the 100 Hz step.
    ASSERT_TRUE (manager().loadPreset ("Hall - Cathedral"));
    EXPECT_EQ (raw ("TYPE"), 2.0f);
    EXPECT_EQ (raw ("DRY"), 85.0f);
    EXPECT_EQ (raw ("WET"), 45.0f);
    EXPECT_EQ (raw ("SIZE"), 90.0f);
    // CHARACTER runs from -100 to 100, so 0.45 means -100 + 0.45 * 200 = -10. The stored float
    // lies slightly below 0.45, hence the tolerance.
    EXPECT_NEAR (raw ("CHARACTER"), -10.0f, 1.0e-4f);
    EXPECT_EQ (raw ("LPFREQ"), 100.0f);
    EXPECT_EQ (raw ("LPON"), 1.0f);
    EXPECT_NEAR (normalised ("DECAY"), 0.8f, 0.005f); // the nearest 0.01 step of the skewed range
}

TEST_F (PresetFileText, SaveAndLoadRoundTripsEveryNormalisedValue)
{
    // Positions between the steps snap when set; whatever a parameter reports
    // afterwards must come back unchanged through a file.
    const float positions[][8] {
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
        { 0.2f, 0.123f, 0.777f, 0.3333f, 0.25f, 0.5f, 0.75f, 0.4f },
        { 0.8f, 0.9999f, 0.0001f, 0.61f, 0.5f, 0.123456f, 0.47f, 0.6f },
    };

    // All rows are saved under the same name, so from the second row on the save also has to
    // overwrite an existing file.
    for (const auto& row : positions)
    {
        for (size_t i = 0; i < 8; ++i)
            setNormalised (allParameterIds[i], row[i]);

        // Holds what the parameters report after snapping. Comparing with the row itself would
        // fail for positions that lie between two steps.
        std::vector<float> saved;

        for (auto* id : allParameterIds)
            saved.push_back (normalised (id));

        ASSERT_TRUE (manager().savePreset ("Round Trip"));

        // Puts the parameters in the middle, so that the values of the two edge rows can only come
        // back through the file.
        for (auto* id : allParameterIds)
            setNormalised (id, 0.5f);

        ASSERT_TRUE (manager().loadPreset ("Round Trip"));

        // The message prints the requested position as well, which tells a snapping problem from a
        // file problem.
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ (normalised (allParameterIds[i]), saved[i]) << allParameterIds[i] << " from " << row[i];
    }
}

//==============================================================================
namespace
{
// One preset of the table, with its values as normalised positions from 0 to 1. The rows are
// filled by position, so the order of the fields has to match the columns below.
struct FactoryRow
{
    const char* name;
    // The order is not the alphabetical one of the written files. The type is the choice's index
    // divided by 5, so Hall, index 2, is 0.4; lpOn is a switch, 0 or 1.
    float type, character, wet, dry, decay, size, lpFreq, lpOn;
};

// The factory table as published, typed in again here so that a slip in
// either copy shows up.
// clang-format off
const FactoryRow factoryTable[] {
    { "Booth - Vocal Booth",      0.0f, 0.5f,  0.2f,  1.0f,  0.33f, 0.3f,  0.47f, 0.0f },
    { "Booth - Drum Close",       0.0f, 0.35f, 0.15f, 1.0f,  0.2f,  0.2f,  0.26f, 1.0f },
    { "Booth - Tight Room",       0.0f, 0.5f,  0.25f, 1.0f,  0.4f,  0.4f,  0.47f, 0.0f },
    { "Booth - Whisper",          0.0f, 0.7f,  0.3f,  1.0f,  0.25f, 0.15f, 0.47f, 0.0f },
    { "Room - Small Room",        0.2f, 0.5f,  0.25f, 1.0f,  0.33f, 0.35f, 0.47f, 0.0f },
    { "Room - Live Room",         0.2f, 0.45f, 0.35f, 1.0f,  0.5f,  0.55f, 0.47f, 0.0f },
    { "Room - Studio A",          0.2f, 0.55f, 0.3f,  1.0f,  0.45f, 0.5f,  0.47f, 0.0f },
    { "Room - Jazz Club",         0.2f, 0.4f,  0.4f,  1.0f,  0.55f, 0.6f,  0.26f, 1.0f },
    { "Hall - Concert Hall",      0.4f, 0.5f,  0.35f, 1.0f,  0.6f,  0.75f, 0.47f, 0.0f },
    { "Hall - Cathedral",         0.4f, 0.45f, 0.45f, 0.85f, 0.8f,  0.9f,  0.21f, 1.0f },
    { "Hall - Theater",           0.4f, 0.55f, 0.3f,  1.0f,  0.55f, 0.65f, 0.47f, 0.0f },
    { "Hall - Ballroom",          0.4f, 0.6f,  0.4f,  1.0f,  0.7f,  0.8f,  0.47f, 0.0f },
    { "Spring - Vintage Spring",  0.6f, 0.45f, 0.35f, 1.0f,  0.5f,  0.5f,  0.47f, 0.0f },
    { "Spring - Surf Guitar",     0.6f, 0.6f,  0.45f, 1.0f,  0.55f, 0.55f, 0.47f, 0.0f },
    { "Spring - Dub Echo",        0.6f, 0.35f, 0.5f,  0.9f,  0.65f, 0.6f,  0.32f, 1.0f },
    { "Spring - Twang",           0.6f, 0.7f,  0.4f,  1.0f,  0.45f, 0.45f, 0.47f, 0.0f },
    { "Plate - Studio Plate",     0.8f, 0.55f, 0.3f,  1.0f,  0.5f,  0.55f, 0.47f, 0.0f },
    { "Plate - Shimmer Plate",    0.8f, 0.7f,  0.4f,  1.0f,  0.65f, 0.7f,  0.47f, 0.0f },
    { "Plate - Vocal Plate",      0.8f, 0.5f,  0.25f, 1.0f,  0.45f, 0.5f,  0.47f, 0.0f },
    { "Plate - Lush Plate",       0.8f, 0.45f, 0.45f, 0.95f, 0.7f,  0.75f, 0.26f, 1.0f },
    { "Ambient - Pad Wash",       1.0f, 0.4f,  0.5f,  0.8f,  0.75f, 0.85f, 0.26f, 1.0f },
    { "Ambient - Infinite Drone", 1.0f, 0.35f, 0.6f,  0.6f,  1.0f,  1.0f,  0.21f, 1.0f },
    { "Ambient - Ethereal",       1.0f, 0.55f, 0.55f, 0.75f, 0.8f,  0.9f,  0.47f, 0.0f },
    { "Ambient - Cloud Nine",     1.0f, 0.5f,  0.65f, 0.7f,  0.85f, 0.95f, 0.32f, 1.0f },
};
// clang-format on

const juce::StringArray typeNames { "Booth", "Room", "Hall", "Spring", "Plate", "Ambient" };
} // namespace

using FactoryPresetFiles = PresetFolderTest;

// Checks every factory document by structure instead of by full text: the members and their order
// first, then each number against the table above.
TEST_F (FactoryPresetFiles, EveryEntryIsWrittenAsItsOneLineDocument)
{
    for (const auto& row : factoryTable)
    {
        SCOPED_TRACE (row.name);
        // An unreadable file gives an empty text, which the next check stops at before the parser
        // sees it.
        const auto text = fileText (factoryFolder().getChildFile (juce::String (row.name) + ".json"));
        ASSERT_TRUE (text.isNotEmpty());
        // Rules out a line break at the end of the document too, not just between members.
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));

        const auto document = juce::JSON::parse (text);
        // Null when the text did not parse or its top level is not an object. The assertion below
        // ends the test before the pointer is used.
        auto* object = document.getDynamicObject();
        ASSERT_NE (object, nullptr);

        // A property set keeps its members in the order they were parsed, so asking for names by
        // index checks the order in the file. The count is asserted first, which keeps the four
        // indices valid and excludes extra members.
        const auto& members = object->getProperties();
        ASSERT_EQ (members.size(), 4);
        EXPECT_EQ (members.getName (0).toString(), "parameters");
        EXPECT_EQ (members.getName (1).toString(), "version");
        EXPECT_EQ (members.getName (2).toString(), "plugin");
        EXPECT_EQ (members.getName (3).toString(), "factory");
        EXPECT_EQ (document["version"], juce::var ("1.0.0"));
        EXPECT_EQ (document["plugin"], juce::var ("Fernwell"));
        // The type is checked before the value, because a number 1 would also convert to true.
        EXPECT_TRUE (document["factory"].isBool() && (bool) document["factory"]);

        auto* parameters = document["parameters"].getDynamicObject();
        ASSERT_NE (parameters, nullptr);

        // Listed in the order the file must have. The values are picked by field name because the
        // row's own fields are in a different order.
        const std::pair<const char*, float> expected[] {
            { "CHARACTER", row.character },
            { "DECAY", row.decay },
            { "DRY", row.dry },
            { "LPFREQ", row.lpFreq },
            { "LPON", row.lpOn },
            { "SIZE", row.size },
            { "TYPE", row.type },
            { "WET", row.wet },
        };

        // Must hold before the loop, which indexes eight properties. It also catches a parameter
        // the table does not know.
        ASSERT_EQ (parameters->getProperties().size(), 8);

        for (int i = 0; i < 8; ++i)
        {
            // Name and value are both taken at index i, so a swapped pair fails even if each value
            // is right for its ID. In Hall - Cathedral, index 2 has to be DRY with
            // 0.850000023841858, which reads back as 0.85f.
            EXPECT_EQ (parameters->getProperties().getName (i).toString(), expected[i].first);
            // Fifteen decimals are enough for every stored digit string to
            // read back as exactly the table's single-precision value.
            EXPECT_EQ ((float) (double) parameters->getProperties().getValueAt (i), expected[i].second)
                << expected[i].first;
        }
    }
}

TEST_F (FactoryPresetFiles, EachLoadsWithItsCategoryTypeAndLowCut)
{
    // The published low-cut positions and the frequencies they stand for.
    const std::map<float, float> lowCutHz { { 0.21f, 100.0f }, { 0.26f, 119.0f }, { 0.32f, 142.0f }, { 0.47f, 199.0f } };

    // The presets are loaded one after the other into the same processor, so each must also
    // replace whatever the previous one left behind.
    for (const auto& row : factoryTable)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (manager().loadPreset (row.name));
        // Loading by name also makes that name the current preset.
        EXPECT_EQ (manager().getCurrentPreset(), row.name);

        // The part before the dash names the category: "Hall - Cathedral" gives "Hall", index 2 in
        // typeNames, and its TYPE of 0.4 * 5 is 2 as well. An unknown category would give -1 and
        // fail.
        const auto category = juce::String (row.name).upToFirstOccurrenceOf (" - ", false, false);
        EXPECT_EQ ((int) raw ("TYPE"), typeNames.indexOf (category));
        EXPECT_EQ (raw ("LPON"), row.lpOn);
        // The lookup by float works because the table and the map use identical literals; a new
        // low-cut position in the table needs an entry in the map, or at() throws. As an example,
        // 20 + 0.26 * 380 = 118.8 snaps to 119 Hz.
        EXPECT_EQ (raw ("LPFREQ"), lowCutHz.at (row.lpFreq));
        EXPECT_NEAR (raw ("DRY"), row.dry * 100.0f, 1.0e-3f);
        EXPECT_NEAR (raw ("WET"), row.wet * 100.0f, 1.0e-3f);
    }

    // The two named in the published edge cases.
    ASSERT_TRUE (manager().loadPreset ("Plate - Lush Plate"));
    // Lush Plate has a reduced DRY and its low cut on. Loading Vocal Booth straight after it shows
    // that the switch is turned off again and does not linger.
    EXPECT_EQ (raw ("TYPE"), 4.0f);
    EXPECT_NEAR (raw ("DRY"), 95.0f, 1.0e-3f);
    EXPECT_EQ (raw ("LPON"), 1.0f);
    ASSERT_TRUE (manager().loadPreset ("Booth - Vocal Booth"));
    EXPECT_EQ (raw ("TYPE"), 0.0f);
    EXPECT_EQ (raw ("LPON"), 0.0f);
}

// Constructing a processor rewrites the factory files. The test spoils one, deletes another and
// adds a foreign one, then builds a second processor on the same folder.
TEST_F (FactoryPresetFiles, ConstructionRestoresEditedAndDeletedFilesAndLeavesOthersAlone)
{
    const auto cathedral = factoryFolder().getChildFile ("Hall - Cathedral.json");
    // Taken before the edit, as the text the file has to return to.
    const auto original = fileText (cathedral);
    // The replacement is valid JSON with a usable parameter, so the file cannot be recognised as
    // damaged by a parse failure; only its content differs.
    ASSERT_TRUE (cathedral.replaceWithText ("{\"parameters\": {\"WET\": 0.0}}"));
    ASSERT_TRUE (factoryFolder().getChildFile ("Room - Studio A.json").deleteFile());

    // A name the factory table does not contain. Restoring must neither rewrite nor remove it.
    const auto extra = factoryFolder().getChildFile ("Hand Made.json");
    ASSERT_TRUE (extra.replaceWithText ("{\"parameters\": {}}"));

    // The log line is written during construction, so the capture has to start before the
    // processor exists.
    StderrCapture capture;
    FernwellAudioProcessor second;
    const auto lines = capture.lines();

    // A single line, and the number is the size of the table, not the two files that needed
    // restoring.
    EXPECT_EQ (lines, std::vector<std::string> { "[PresetManager] Factory presets initialized: 24" });
    EXPECT_EQ (fileText (cathedral), original);
    EXPECT_TRUE (factoryFolder().getChildFile ("Room - Studio A.json").existsAsFile());
    EXPECT_EQ (fileText (extra), "{\"parameters\": {}}");

    // Exactly the table's files, the extra one, and no leftover temporary file.
    auto names = factoryFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    // 24 factory files and the extra one make 25. Folders are counted too, so a stray subfolder
    // would also show.
    EXPECT_EQ (names.size(), 25);

    // Together with the count above, finding each name proves that nothing else is in the folder.
    for (const auto& row : factoryTable)
        EXPECT_TRUE (factoryFolder().getChildFile (juce::String (row.name) + ".json").existsAsFile()) << row.name;
}

TEST_F (FactoryPresetFiles, CountIsLoggedEvenWhenNothingCanBeWritten)
{
    // A file where the presets folder should be: no folder, no preset file,
    // and construction still goes on and reports the table's size.
    processor.reset();
    // The folder has to go first, since a plain file is about to take its place under the same
    // name.
    presetsRoot().deleteRecursively();
    ASSERT_TRUE (presetsRoot().getParentDirectory().createDirectory());
    ASSERT_TRUE (presetsRoot().replaceWithText ("not a folder"));

    StderrCapture capture;
    // Held by pointer so that it can be destroyed before the blocking file is removed.
    auto blocked = std::make_unique<FernwellAudioProcessor>();
    // The message is the same as after a successful start, so it cannot be taken as proof that any
    // file was written.
    EXPECT_EQ (capture.lines(), std::vector<std::string> { "[PresetManager] Factory presets initialized: 24" });
    EXPECT_TRUE (presetsRoot().existsAsFile());
    // The preset list follows what is on disk, not the built-in table, and so it is empty here
    // although the log says 24.
    EXPECT_TRUE (blocked->presetManager.getPresetList().isEmpty());

    // The processor goes first and the blocking file after it, which leaves the path free for a
    // real folder again.
    blocked.reset();
    presetsRoot().deleteFile();
}

//==============================================================================
namespace
{
// One document handed to applyPresetJson and what it should do. A case with an empty map expects
// no parameter to move, whether the document was accepted or refused.
struct ApplyCase
{
    const char* label;
    const char* json;
    // True for any top-level object, even one from which nothing could be applied; false for
    // everything else, including text that does not parse.
    bool result;
    std::map<std::string, float> changed; // normalised values after; every other parameter keeps its start
};

// clang-format off
const ApplyCase applyCases[] {
    { "empty object",                 "{}",                                              true,  {} },
    { "partial with an unknown key",  R"({"parameters": {"WET": 0.5, "NOPE": 1}})",     true,  { { "WET", 0.5f } } },
    { "keys are case-sensitive",      R"({"parameters": {"wet": 0.1, "Wet": 0.1}})",    true,  {} },
    { "parameters as an array",       R"({"parameters": [0.1, 0.2, 0.3]})",             true,  {} },
    { "parameters as a number",       R"({"parameters": 3})",                           true,  {} },
    { "parameters as text",           R"({"parameters": "WET"})",                       true,  {} },
    { "no parameters member",         R"({"version": "1.0.0", "plugin": "Fernwell"})",  true,  {} },
    { "top-level array",              R"([{"parameters": {"WET": 0.1}}])",              false, {} },
    { "top-level number",             "0.5",                                            false, {} },
    { "top-level text",               R"("WET")",                                       false, {} },
    { "top-level null",               "null",                                           false, {} },
    { "not JSON at all",              "parameters: WET = 0.1",                          false, {} },
    { "above the range",              R"({"parameters": {"WET": 1.5}})",                true,  { { "WET", 1.0f } } },
    { "below the range",              R"({"parameters": {"WET": -1}})",                 true,  { { "WET", 0.0f } } },
    { "integer past int64",           R"({"parameters": {"WET": 123456789012345678901234}})", true, { { "WET", 1.0f } } },
    { "negative integer past int64",  R"({"parameters": {"WET": -99999999999999999999}})", true, { { "WET", 0.0f } } },
    { "minus and a bare fraction",    R"({"parameters": {"WET": -.45}})",               true,  { { "WET", 0.0f } } },
    { "null",                         R"({"parameters": {"WET": null}})",               true,  { { "WET", 0.0f } } },
    { "true",                         R"({"parameters": {"LPON": true}})",              true,  { { "LPON", 1.0f } } },
    { "false",                        R"({"parameters": {"LPON": false}})",             true,  { { "LPON", 0.0f } } },
    { "text with a leading number",   R"({"parameters": {"WET": "0.3 of it"}})",        true,  { { "WET", 0.3f } } },
    { "text without a number",        R"({"parameters": {"WET": "loud"}})",             true,  { { "WET", 0.0f } } },
    { "text that reads as NaN",       R"({"parameters": {"WET": "nan"}})",              true,  { { "WET", 0.0f } } },
    { "foreign product, any version", R"({"plugin": "Other", "version": "9", "factory": true,
                                          "parameters": {"DRY": 0.25, "SIZE": 0}})",    true,  { { "DRY", 0.25f }, { "SIZE", 0.0f } } },
};
// clang-format on
} // namespace

using ApplyPresetJson = PresetFolderTest;

TEST_F (ApplyPresetJson, AppliesWhatItCanAndSaysWhetherItWasAnObject)
{
    // A start away from every default and every edge, so that any change shows.
    // clang-format off
    const std::map<std::string, float> start { { "TYPE", 0.4f }, { "CHARACTER", 0.75f }, { "WET", 0.75f },
                                               { "DRY", 0.5f },  { "DECAY", 0.5f },     { "SIZE", 0.75f },
                                               { "LPFREQ", 0.5f }, { "LPON", 1.0f } };
    // clang-format on

    for (const auto& c : applyCases)
    {
        SCOPED_TRACE (c.label);

        // Every case starts again from the same positions, so a value applied by one case cannot
        // hide a failure in the next.
        for (const auto& [id, value] : start)
            setNormalised (id.c_str(), value);

        // Read back after setting, because a start position may have snapped; DECAY, for one,
        // moves to a step of its skewed range.
        std::map<std::string, float> before;

        for (auto* id : allParameterIds)
            before[id] = normalised (id);

        // Applying must stay silent, even for a refused document. The capture starts after the
        // start values are set, so it covers just this call.
        StderrCapture capture;
        EXPECT_EQ (manager().applyPresetJson (juce::JSON::parse (c.json)), c.result);
        EXPECT_TRUE (capture.finish().empty());

        for (auto* id : allParameterIds)
        {
            // An ID missing from the case's map must still be at its start. For "above the range",
            // WET is expected at 1.0 and the other seven parameters at their earlier positions.
            const auto found = c.changed.find (id);
            const float expected = found != c.changed.end() ? found->second : before[id];
            EXPECT_NEAR (normalised (id), expected, 1.0e-5f) << id;
            // Looks at the value in real units as well, since a NaN that slipped in as text could
            // surface there.
            EXPECT_FALSE (std::isnan (raw (id))) << id;
        }

        // Applying a document moves parameters but does not name a preset, so the current name
        // stays as it was, in contrast to loadPreset.
        EXPECT_EQ (manager().getCurrentPreset(), "Default");
    }
}

TEST_F (ApplyPresetJson, SetsParametersInDocumentOrderWithoutGestures)
{
    // Attached just before the call, so it hears nothing of the fixture's own setup.
    ParameterChangeRecorder recorder (*processor);
    // The order differs on purpose from both the parameters' own order and the alphabetical one.
    // The unknown "X" sits between two known IDs to show that it is skipped without ending the
    // loop.
    ASSERT_TRUE (manager().applyPresetJson (juce::JSON::parse (R"({"parameters": {"SIZE": 0.1, "X": 1, "WET": 0.2, "TYPE": 1.0}})")));

    EXPECT_EQ (recorder.changed, (std::vector<std::string> { "SIZE", "WET", "TYPE" }));
    // A gesture would look to the host like a user moving a control; loading a document must not
    // open one.
    EXPECT_EQ (recorder.gestures, 0);
}

TEST_F (ApplyPresetJson, FactoryMarkInAUserFileMakesNoDifference)
{
    // The user folder is not there until something creates it, and this file is written by hand
    // rather than through savePreset.
    ASSERT_TRUE (userFolder().createDirectory());
    ASSERT_TRUE (userFolder().getChildFile ("Marked.json").replaceWithText (R"({"parameters": {"WET": 0.1}, "factory": true})"));

    // Whether a preset counts as factory does not depend on the mark inside its file.
    EXPECT_FALSE (manager().isFactoryPreset ("Marked"));
    EXPECT_TRUE (manager().loadPreset ("Marked"));
    // The document holds 0.1, which is 10 % in real units.
    EXPECT_NEAR (raw ("WET"), 10.0f, 1.0e-3f);
    // The mark gives no protection either: the preset can be deleted like any other in the user
    // folder.
    EXPECT_TRUE (manager().deletePreset ("Marked"));
}
