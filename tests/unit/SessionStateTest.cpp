// SPDX-License-Identifier: AGPL-3.0-or-later
// The state block a host stores with its session: its exact bytes, a full
// round trip, and every kind of damaged or foreign block a host might hand
// back.

#include "PresetTestSupport.h"
#include "ProcessorTestUtils.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace fernwell::test;

namespace
{
// Written lowest byte first, the number comes out as 0x56, 0x43, 0x32, 0x21, which are the four
// characters in order.
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!"

// Shifts of 0, 8, 16 and 24 pick the bytes from lowest to highest, whatever the byte order of the
// machine. A length of 300 (0x12c) becomes 2c 01 00 00.
void appendLittleEndian (std::string& bytes, juce::uint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back ((char) ((value >> shift) & 0xff));
}

/** A block laid out as a host hands it back: magic, length, text, zero. */
std::string makeBlock (const std::string& text, std::optional<juce::uint32> length = {}, juce::uint32 magic = stateMagic)
{
    std::string bytes;
    appendLittleEndian (bytes, magic);
    // The length counts the text without its closing zero. Passing one explicitly lets a test
    // claim more or less than the block really holds, while the text itself stays whole.
    appendLittleEndian (bytes, length.value_or ((juce::uint32) text.size()));
    bytes += text;
    bytes.push_back ('\0');
    return bytes;
}

// The string is built from pointer and size, since the block holds zero bytes in its length field
// and at its end that would otherwise cut it short.
std::string blockOf (FernwellAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return std::string ((const char*) block.getData(), block.getSize());
}

void restore (FernwellAudioProcessor& processor, const std::string& bytes)
{
    processor.setStateInformation (bytes.data(), (int) bytes.size());
}

using Values = std::map<std::string, float>;

// Takes values in the parameters' own units and converts them, because setValueNotifyingHost
// expects 0 to 1. Every id has to exist: the pointer is used unchecked.
void setValues (FernwellAudioProcessor& processor, const Values& values)
{
    for (const auto& [id, value] : values)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

// Reads the raw values, which are already in the parameters' own units, so the result can be
// compared with the tables here without conversion.
Values valuesOf (FernwellAudioProcessor& processor)
{
    Values values;

    for (auto* id : allParameterIds)
        values[id] = processor.apvts.getRawParameterValue (id)->load();

    return values;
}

// Walks all parameters and not just the expected ones, so a value that changed by mistake is
// caught. The expected map therefore has to name every id; at() throws for one it lacks.
void expectValues (FernwellAudioProcessor& processor, const Values& expected)
{
    for (const auto& [id, value] : valuesOf (processor))
    {
        EXPECT_FALSE (std::isnan (value)) << id;
        EXPECT_NEAR (value, expected.at (id), 1.0e-4f) << id;
    }
}

// Every value away from its default, so that a restore that touches a
// parameter it should not is seen.
// clang-format off
const Values startValues { { "TYPE", 4.0f }, { "CHARACTER", 30.0f }, { "WET", 60.0f }, { "DRY", 80.0f },
                           { "DECAY", 1.5f }, { "SIZE", 70.0f },    { "LPFREQ", 300.0f }, { "LPON", 1.0f } };
// clang-format on

// clang-format off
const Values defaultValues { { "TYPE", 1.0f }, { "CHARACTER", 0.0f }, { "WET", 25.0f }, { "DRY", 100.0f },
                             { "DECAY", 1.0f }, { "SIZE", 50.0f },   { "LPFREQ", 200.0f }, { "LPON", 0.0f } };
// clang-format on

Values with (Values values, const Values& changes)
{
    // The map was passed by value, so the changes go into a copy and the shared tables stay as
    // they are. Ids not named in the changes keep their old value.
    for (const auto& [id, value] : changes)
        values[id] = value;

    return values;
}

// Names every parameter, in another order than the one a save writes, so a restore has to go by id
// and not by position.
const std::string fullDocument =
    R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters currentPreset="Restored">)"
    R"(<PARAM id="TYPE" value="2.0"/><PARAM id="CHARACTER" value="-40.0"/><PARAM id="WET" value="10.0"/>)"
    R"(<PARAM id="DRY" value="90.0"/><PARAM id="DECAY" value="0.75"/><PARAM id="SIZE" value="20.0"/>)"
    R"(<PARAM id="LPFREQ" value="150.0"/><PARAM id="LPON" value="1.0"/></Parameters>)";

// clang-format off
const Values fullDocumentValues { { "TYPE", 2.0f }, { "CHARACTER", -40.0f }, { "WET", 10.0f }, { "DRY", 90.0f },
                                  { "DECAY", 0.75f }, { "SIZE", 20.0f },     { "LPFREQ", 150.0f }, { "LPON", 1.0f } };
// clang-format on
} // namespace

//==============================================================================
using SessionStateBlock = PresetFolderTest;

TEST_F (SessionStateBlock, FreshInstanceWritesExactlyTheDefaultDocument)
{
    const auto bytes = blockOf (*processor);
    // The expected text is spelled out by hand to pin what a save produces: the declaration, the
    // children sorted by id, and whole numbers with one decimal, such as "100.0".
    const std::string text =
        R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters currentPreset="Default">)"
        R"(<PARAM id="CHARACTER" value="0.0"/><PARAM id="DECAY" value="1.0"/><PARAM id="DRY" value="100.0"/>)"
        R"(<PARAM id="LPFREQ" value="200.0"/><PARAM id="LPON" value="0.0"/><PARAM id="SIZE" value="50.0"/>)"
        R"(<PARAM id="TYPE" value="1.0"/><PARAM id="WET" value="25.0"/></Parameters>)";

    EXPECT_EQ (bytes, makeBlock (text));

    // Nine bytes is the smallest whole block: four of magic, four of length and the closing zero.
    // The reads below rely on it.
    ASSERT_GE (bytes.size(), 9u);
    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    juce::uint32 length = 0;

    // Rebuilds the length from bytes 7 down to 4, highest first: 2c 01 00 00 gives 0x12c, or 300.
    // The cast to an unsigned byte keeps a value of 0x80 or more from being sign-extended over the
    // bits already gathered.
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | (juce::uint8) bytes[(size_t) i + 4];

    EXPECT_EQ (length, bytes.size() - 9);
    EXPECT_EQ (bytes.back(), '\0');
    EXPECT_EQ (bytes.find ('\n'), std::string::npos);
}

TEST_F (SessionStateBlock, RoundTripBringsBackEveryValueAndTheName)
{
    setValues (*processor, startValues);
    // The preset is loaded after the start values are set, so the values to compare with have to
    // be read after this line, not taken from the table.
    ASSERT_TRUE (manager().loadPreset ("Hall - Cathedral"));
    const auto savedValues = valuesOf (*processor);
    const auto saved = blockOf (*processor);

    // Moves the values to their defaults before the restore, so that what is checked afterwards
    // has to come from the block and not from what was left in place.
    setValues (*processor, defaultValues);
    ASSERT_TRUE (manager().savePreset ("Something Else"));

    restore (*processor, saved);
    expectValues (*processor, savedValues);
    EXPECT_EQ (manager().getCurrentPreset(), "Hall - Cathedral");

    // A second instance restores the same block to the same place.
    FernwellAudioProcessor other;
    restore (other, saved);
    expectValues (other, savedValues);
    EXPECT_EQ (other.presetManager.getCurrentPreset(), "Hall - Cathedral");
    // Saving again gives the same bytes, so the restored instance holds nothing more and nothing
    // less than the block described.
    EXPECT_EQ (blockOf (other), saved);
}

TEST_F (SessionStateBlock, NamesNeedingEscapesSurviveTheRoundTrip)
{
    // One name for each difficulty: characters with a meaning in XML, a line break, letters
    // outside ASCII, and no characters at all. The empty name has to come back empty and not turn
    // into "Default".
    const juce::String names[] { "Quote \" & <angle>", "line\nbreak", juce::String::fromUTF8 ("W\xc3\xa4rme \xe2\x80\x94 ok"), "" };

    for (const auto& name : names)
    {
        manager().setCurrentPresetName (name);
        const auto saved = blockOf (*processor);
        // The second name holds a line break of its own, so this also shows that it is written as
        // an escape and not as a raw byte.
        EXPECT_EQ (saved.find ('\n'), std::string::npos);
        manager().setCurrentPresetName ("Other");
        restore (*processor, saved);
        EXPECT_EQ (manager().getCurrentPreset(), name);
    }
}

//==============================================================================
namespace
{
// Each case starts from the start values and the name "Before". A case that expects both unchanged
// is one where the block must be refused as a whole.
struct RestoreCase
{
    const char* label;
    std::string bytes;
    Values expected;
    std::string expectedName;
};

// The cases fall into three groups. A bad header or unreadable text changes nothing. Readable XML
// under another root tag changes only the name, which becomes "Default" if none is given. Under
// the right root, in whatever letter case, PARAM children apply one by one: a missing value or
// "nan" gives the default, "loud" reads as 0, and numbers out of range stop at the limit, so WET
// 500 becomes 100 and LPFREQ 1e9 becomes 400.
std::vector<RestoreCase> restoreCases()
{
    // Half the document has no closing root tag and cannot be parsed. It pairs with the case of a
    // whole text and a length 1000 too large, which still has to load: a length past the end is
    // tolerated, a text that is itself cut is not.
    const auto cut = fullDocument.substr (0, fullDocument.size() / 2);

    // clang-format off
    return {
        { "empty block",                 {},                                                  startValues, "Before" },
        { "header only",                 makeBlock ("").substr (0, 8),                        startValues, "Before" },
        { "one text byte",               makeBlock ("<"),                                     startValues, "Before" },
        { "wrong magic",                 makeBlock (fullDocument, {}, 0x21324357),            startValues, "Before" },
        { "magic in the wrong order",    makeBlock (fullDocument, {}, 0x56433221),            startValues, "Before" },
        { "zero length",                 makeBlock (fullDocument, 0u),                        startValues, "Before" },
        { "negative length",             makeBlock (fullDocument, 0x80000000u),               startValues, "Before" },
        { "length past a whole text",    makeBlock (fullDocument, (juce::uint32) fullDocument.size() + 1000),
                                                                                              fullDocumentValues, "Restored" },
        { "length past a cut text",      makeBlock (cut, (juce::uint32) fullDocument.size()), startValues, "Before" },
        { "length shorter than the text", makeBlock (fullDocument, 20u),                      startValues, "Before" },
        { "not XML",                     makeBlock ("currentPreset=Elsewhere WET=5"),         startValues, "Before" },
        { "whole document",              makeBlock (fullDocument),                            fullDocumentValues, "Restored" },
        { "without a declaration",       makeBlock (R"(<Parameters currentPreset="Bare"><PARAM id="WET" value="5.0"/></Parameters>)"),
                                                                                              with (startValues, { { "WET", 5.0f } }), "Bare" },
        { "another root tag",            makeBlock (R"(<State currentPreset="Elsewhere"><PARAM id="WET" value="5.0"/></State>)"),
                                                                                              startValues, "Elsewhere" },
        { "another root tag, no name",   makeBlock ("<State><PARAM id=\"WET\" value=\"5.0\"/></State>"),
                                                                                              startValues, "Default" },
        { "lower-case root tag",         makeBlock (R"(<parameters currentPreset="Lower"><PARAM id="WET" value="5.0"/></parameters>)"),
                                                                                              with (startValues, { { "WET", 5.0f } }), "Lower" },
        { "upper-case root tag",         makeBlock (R"(<PARAMETERS currentPreset="Upper"><PARAM id="DRY" value="5.0"/></PARAMETERS>)"),
                                                                                              with (startValues, { { "DRY", 5.0f } }), "Upper" },
        { "no currentPreset",            makeBlock (R"(<Parameters><PARAM id="WET" value="5.0"/></Parameters>)"),
                                                                                              with (startValues, { { "WET", 5.0f } }), "Default" },
        { "currentPreset in other case", makeBlock (R"(<Parameters CurrentPreset="Wrong"/>)"), startValues, "Default" },
        { "empty currentPreset",         makeBlock (R"(<Parameters currentPreset=""/>)"),     startValues, "" },
        { "SIZE without a value",        makeBlock (R"(<Parameters currentPreset="S"><PARAM id="SIZE"/></Parameters>)"),
                                                                                              with (startValues, { { "SIZE", 50.0f } }), "S" },
        { "values beyond the ranges",    makeBlock (R"(<Parameters currentPreset="R"><PARAM id="WET" value="500"/>)"
                                                    R"(<PARAM id="TYPE" value="-3"/><PARAM id="LPFREQ" value="1e9"/></Parameters>)"),
                                                                                              with (startValues, { { "WET", 100.0f }, { "TYPE", 0.0f }, { "LPFREQ", 400.0f } }), "R" },
        { "values that are not numbers", makeBlock (R"(<Parameters currentPreset="N"><PARAM id="WET" value="loud"/>)"
                                                    R"(<PARAM id="DRY" value="nan"/><PARAM id="SIZE" value="inf"/></Parameters>)"),
                                                                                              with (startValues, { { "WET", 0.0f }, { "DRY", 100.0f }, { "SIZE", 100.0f } }), "N" },
        { "a parameter id on another tag", makeBlock (R"(<Parameters currentPreset="T"><Other id="WET" value="5.0"/></Parameters>)"),
                                                                                              startValues, "T" },
        { "a PARAM for no parameter",    makeBlock (R"(<Parameters currentPreset="U"><PARAM id="NOPE" value="5.0"/>)"
                                                    R"(<PARAM id="wet" value="5.0"/></Parameters>)"),
                                                                                              startValues, "U" },
    };
    // clang-format on
}
} // namespace

using SessionStateRestore = PresetFolderTest;

TEST_F (SessionStateRestore, TakesWhatItCanUseAndIgnoresTheRest)
{
    for (const auto& c : restoreCases())
    {
        SCOPED_TRACE (c.label);
        // A new processor for each case keeps one case's values, name and kept content from
        // leaking into the next.
        FernwellAudioProcessor target;
        setValues (target, startValues);
        target.presetManager.setCurrentPresetName ("Before");

        StderrCapture capture;
        restore (target, c.bytes);
        // Damaged blocks have to be dropped silently, so nothing may reach stderr in any case. The
        // capture ends here, before the value checks run.
        EXPECT_TRUE (capture.finish().empty());

        expectValues (target, c.expected);
        EXPECT_EQ (target.presetManager.getCurrentPreset().toStdString(), c.expectedName);
    }
}

TEST_F (SessionStateRestore, ForeignContentIsKeptAndWrittenBack)
{
    // Foreign content of each kind: an extra attribute on the root, a PARAM for an unknown id, and
    // another tag with a child of its own.
    const std::string document =
        R"(<Parameters extra="kept" currentPreset="Foreign"><PARAM id="WET" value="5.0"/>)"
        R"(<PARAM id="NOPE" value="3.0"/><Other note="x"><Child/></Other></Parameters>)";

    setValues (*processor, startValues);
    restore (*processor, makeBlock (document));
    expectValues (*processor, with (startValues, { { "WET", 5.0f } }));
    EXPECT_EQ (manager().getCurrentPreset(), "Foreign");

    // Renaming between restore and save shows that the name is replaced while the attribute next
    // to it survives. Two attributes in all means that the old name was not kept beside the new
    // one.
    manager().setCurrentPresetName ("Renamed");
    const auto saved = blockOf (*processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data(), (int) saved.size());
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getStringAttribute ("extra"), "kept");
    EXPECT_EQ (xml->getStringAttribute ("currentPreset"), "Renamed");
    EXPECT_EQ (xml->getNumAttributes(), 2);

    int params = 0, nope = 0, other = 0;

    for (auto* child : xml->getChildIterator())
    {
        // The conditional picks which counter goes up: the unknown PARAM is counted apart from
        // those of real parameters.
        if (child->hasTagName ("PARAM"))
            ++(child->getStringAttribute ("id") == "NOPE" ? nope : params);
        else if (child->hasTagName ("Other") && child->getStringAttribute ("note") == "x" && child->getChildByName ("Child") != nullptr)
            ++other;
    }

    // The document named only WET of the eight real parameters, so the save has to write the other
    // seven as well.
    EXPECT_EQ (params, 8);
    EXPECT_EQ (nope, 1);
    EXPECT_EQ (other, 1);

    // And the kept content still changes nothing on the next restore.
    setValues (*processor, startValues);
    // Restores a block that now carries both the foreign content and all eight parameters. WET
    // comes back as 5 because the save wrote it, and the rest equal the start values they were
    // saved with.
    restore (*processor, saved);
    expectValues (*processor, with (startValues, { { "WET", 5.0f } }));
    EXPECT_EQ (manager().getCurrentPreset(), "Renamed");
    EXPECT_EQ (std::count (saved.begin(), saved.end(), '\n'), 0);
}

TEST_F (SessionStateRestore, TheNameIsWrittenOnceAfterARestore)
{
    restore (*processor, makeBlock (fullDocument));
    manager().setCurrentPresetName ("After");
    const auto saved = blockOf (*processor);

    size_t count = 0;

    // Each search starts one character past the last hit, so every occurrence in the block is
    // counted, wherever it stands. A leftover copy from the restored document would make it two.
    for (auto at = saved.find ("currentPreset="); at != std::string::npos; at = saved.find ("currentPreset=", at + 1))
        ++count;

    EXPECT_EQ (count, 1u);
    EXPECT_NE (saved.find (R"(currentPreset="After")"), std::string::npos);
}

//==============================================================================
namespace
{
/** Every value announced for any parameter, in its own units: what the host
    hears (the processor's listeners) and what the value tree state's
    listeners hear. */
struct Announcements final : juce::AudioProcessorListener, juce::AudioProcessorValueTreeState::Listener
{
    // Listening starts here, so values set before this object exists are not recorded. The
    // processor is held by reference and has to outlive it.
    explicit Announcements (FernwellAudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);

        for (auto* id : allParameterIds)
            processor.apvts.addParameterListener (id, this);
    }

    // Undoes each registration, since the processor would otherwise go on calling an object that
    // is gone.
    ~Announcements() override
    {
        processor.removeListener (this);

        for (auto* id : allParameterIds)
            processor.apvts.removeParameterListener (id, this);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        // The host is told an index and a value from 0 to 1. Both are turned into an id and a
        // value in the parameter's units, so this list can be compared directly with the other,
        // which receives them in that form.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        toHost.push_back ({ parameter->getParameterID().toStdString(), parameter->convertFrom0to1 (newValue) });
    }

    void parameterChanged (const juce::String& id, float newValue) override
    {
        toListeners.push_back ({ id.toStdString(), newValue });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    FernwellAudioProcessor& processor;
    // Calls are kept in order and with repeats, so a passing wrong value shows up even if the
    // right one follows at once.
    std::vector<std::pair<std::string, float>> toHost, toListeners;
};

// The rule behind the table is that the last PARAM child with the id wins. Children with other
// tags, lower-case "param" included, never set a value but are kept, while earlier duplicates are
// dropped. With 1.9 and then 0.75, only 0.75 is announced and nothing is listed as kept.
struct ChildRestoreCase
{
    const char* label;
    std::string children;          // of a "Parameters" document
    // Left empty, it means that DECAY must stay at its start value and that no announcement is
    // made.
    std::optional<float> decay;    // the DECAY its PARAM child gives, if any
    std::vector<std::string> kept; // children the next save writes back as they came
};

// DECAY starts at 1.5; the document's PARAM child, where there is one, says 0.75.
// clang-format off
const std::vector<ChildRestoreCase> childRestoreCases {
    { "another tag with NaN before the PARAM",  R"(<Other id="DECAY" value="nan"/><PARAM id="DECAY" value="0.75"/>)",
      0.75f, { R"(<Other id="DECAY" value="nan"/>)" } },
    { "another tag with NaN after the PARAM",   R"(<PARAM id="DECAY" value="0.75"/><Other id="DECAY" value="nan"/>)",
      0.75f, { R"(<Other id="DECAY" value="nan"/>)" } },
    { "another tag with a value before",        R"(<Other id="DECAY" value="1.9" note="x"/><PARAM id="DECAY" value="0.75"/>)",
      0.75f, { R"(<Other id="DECAY" value="1.9" note="x"/>)" } },
    { "another tag with a value after",         R"(<PARAM id="DECAY" value="0.75"/><Other id="DECAY" value="1.9"><Inner/></Other>)",
      0.75f, { R"(<Other id="DECAY" value="1.9"><Inner/></Other>)" } },
    { "PARAM in lower case before",             R"(<param id="DECAY" value="nan"/><PARAM id="DECAY" value="0.75"/>)",
      0.75f, { R"(<param id="DECAY" value="nan"/>)" } },
    { "another tag and no PARAM at all",        R"(<Other id="DECAY" value="0.6"/>)",
      {}, { R"(<Other id="DECAY" value="0.6"/>)" } },
    { "an earlier duplicate PARAM",             R"(<PARAM id="DECAY" value="1.9"/><PARAM id="DECAY" value="0.75"/>)",
      0.75f, {} },
    { "an earlier duplicate PARAM with NaN",    R"(<PARAM id="DECAY" value="nan"/><Other id="DECAY" value="2"/><PARAM id="DECAY" value="0.75"/>)",
      0.75f, { R"(<Other id="DECAY" value="2"/>)" } },
};
// clang-format on

std::string documentWith (const std::string& children)
{
    // The document names no parameter beyond those in the children, so the others have to keep
    // their values without being announced.
    return R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters currentPreset="Table">)" + children + "</Parameters>";
}
} // namespace

TEST_F (SessionStateRestore, OnlyTheWinningParamValueIsEverAnnounced)
{
    for (const auto& c : childRestoreCases)
    {
        SCOPED_TRACE (c.label);
        FernwellAudioProcessor target;
        setValues (target, startValues);

        {
            // Created after the start values are set and destroyed with this scope, so it hears
            // the restore and nothing else.
            Announcements heard (target);
            restore (target, makeBlock (documentWith (c.children)));

            std::vector<std::pair<std::string, float>> expected;

            if (c.decay.has_value())
                expected.push_back ({ "DECAY", *c.decay });

            for (const auto* announced : { &heard.toHost, &heard.toListeners })
            {
                // The count is what catches a value announced on the way: 1.9 followed by 0.75
                // makes two entries where one is expected. It also has to hold before the entries
                // are indexed.
                ASSERT_EQ (announced->size(), expected.size());

                for (size_t i = 0; i < expected.size(); ++i)
                {
                    EXPECT_EQ ((*announced)[i].first, expected[i].first);
                    EXPECT_NEAR ((*announced)[i].second, expected[i].second, 1.0e-4f);
                }
            }
        }

        expectValues (target, with (startValues, { { "DECAY", c.decay.value_or (1.5f) } }));

        // The next save writes the other children back unchanged, one PARAM
        // child for DECAY, and no earlier duplicate.
        const auto saved = blockOf (target);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data(), (int) saved.size());
        ASSERT_NE (xml, nullptr);

        std::vector<std::string> others;
        std::vector<juce::String> decayValues;

        for (auto* child : xml->getChildIterator())
        {
            // Children are sorted by exact tag name, so a lower-case "param" lands among the
            // others. Each is written without header and on one line, which is the form the table
            // uses.
            if (child->getTagName() != "PARAM")
                others.push_back (child->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()).toStdString());
            else if (child->getStringAttribute ("id") == "DECAY")
                decayValues.push_back (child->getStringAttribute ("value"));
        }

        // The order of the kept children is compared as well as their text.
        EXPECT_EQ (others, c.kept);
        ASSERT_EQ (decayValues.size(), 1u);
        // Where the document gave no PARAM, the save still writes one, holding the 1.5 that was in
        // force.
        EXPECT_NEAR (decayValues[0].getFloatValue(), c.decay.value_or (1.5f), 1.0e-4f);
    }
}

// Named Concurrency* for the ThreadSanitizer run.
TEST (ConcurrencyRestore, RestoresRacingTheAudioThreadNeverReachTheOutput)
{
    FernwellAudioProcessor proc;
    // With DRY at 0 and WET at 100 the output is the reverb alone, so the dry signal adds nothing
    // to what is checked.
    setValues (proc, { { "WET", 100.0f }, { "DRY", 0.0f }, { "DECAY", 1.5f } });
    // Has to come before the thread starts, since it sets up what processBlock works with.
    proc.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    // Written by the audio thread and read by this one while both run, hence atomic. The string
    // below is not: only the audio thread touches it until join has returned.
    std::atomic<int> blocks { 0 };
    std::string problem;

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 256);

        // Ends at the first bad block, so the message keeps that block's number, which is also the
        // seed of its noise.
        for (int seed = 1; problem.empty() && ! stop.load(); ++seed)
        {
            fillNoise (block, seed);
            juce::MidiBuffer midi;
            proc.processBlock (block, midi);
            ++blocks;

            if (! allFinite (block) || ! std::isfinite (proc.outputLevelDb.load()))
                problem = "a non-finite output in block " + std::to_string (seed);
        }
    });

    // The table's documents over and over, until a few hundred blocks have
    // run between them.
    int rounds = 0;

    // Runs at least 20 rounds, then goes on until 300 blocks are done, but stops at 1000 rounds so
    // that a stuck audio thread cannot hold the test forever. A round restores all eight
    // documents, several of which carry a NaN for DECAY that must not reach the output.
    for (; rounds < 1000 && (rounds < 20 || blocks.load() < 300); ++rounds)
        for (const auto& c : childRestoreCases)
            restore (proc, makeBlock (documentWith (c.children)));

    stop = true;
    // After the join the plain string can be read without a race. No assertion that returns early
    // stands above it, because destroying a thread that is still joinable ends the program.
    audio.join();

    EXPECT_EQ (problem, "");
    // Guards against a pass without a real overlap: if the rounds ran out first, too few blocks
    // were processed while restores were going on.
    EXPECT_GE (blocks.load(), 300) << "in " << rounds << " rounds of restores";
}
