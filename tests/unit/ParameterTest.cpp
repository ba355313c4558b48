// SPDX-License-Identifier: AGPL-3.0-or-later
// The eight host-visible parameters: their table, and how normalised values
// from hosts and presets turn into the values the engine reads.

#include <gtest/gtest.h>

#include "ProcessorTestUtils.h"

using namespace fernwell::test;

namespace
{
// What a host can see of one parameter. The position of a row counts as well as its content,
// because the test matches rows to the processor's parameters by index; hosts may address
// parameters that way.
struct ParameterRow
{
    const char* id;
    const char* name;
    // The normalised default follows from the others as the default's share of the range raised to
    // the skew. For DECAY that is (1.0 - 0.5) / 1.5 = 0.3333, and to the power of 1.585 about
    // 0.175.
    float start, end, interval, skew, defaultValue, defaultNormalised;
};

// Normalised defaults are what the range makes of the default value.
// clang-format off
const ParameterRow parameterTable[] {
    { "TYPE",      "Type",            0.0f,    5.0f,   1.0f,  1.0f,     1.0f, 0.2f },
    { "CHARACTER", "Character",    -100.0f,  100.0f,   0.1f,  1.0f,     0.0f, 0.5f },
    { "WET",       "Wet",             0.0f,  100.0f,   0.1f,  1.0f,    25.0f, 0.25f },
    { "DRY",       "Dry",             0.0f,  100.0f,   0.1f,  1.0f,   100.0f, 1.0f },
    { "DECAY",     "Decay",           0.5f,    2.0f,  0.01f,  1.585f,   1.0f, 0.175f },
    { "SIZE",      "Size",            0.0f,  100.0f,   0.1f,  1.0f,    50.0f, 0.5f },
    { "LPFREQ",    "LP Filter Freq", 20.0f,  400.0f,   1.0f,  1.0f,   200.0f, 0.4737f },
    { "LPON",      "LP Filter On",    0.0f,    1.0f,   1.0f,  1.0f,     0.0f, 0.0f },
};
// clang-format on
} // namespace

TEST (Parameters, AreListedInTableOrderWithTheirRangesAndDefaults)
{
    FernwellAudioProcessor proc;
    const auto& params = proc.getParameters();
    // Has to stop the test on a mismatch, because the loop uses the parameter's index to read the
    // table and would run past its end if the processor had more parameters.
    ASSERT_EQ (params.size(), (int) std::size (parameterTable));

    for (int index = 0; index < params.size(); ++index)
    {
        const auto& row = parameterTable[index];
        SCOPED_TRACE (row.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // The 100 is the longest name accepted, well above the length of any name in the table, so
        // nothing is cut off.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), juce::String());
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // The default is looked at from both sides: the plain value the engine reads, and the
        // normalised one the host gets.
        EXPECT_FLOAT_EQ (rawValue (proc, row.id), row.defaultValue);
        // The tolerance makes up for the rounding in the table: DECAY comes to about 0.1753 where
        // the row says 0.175.
        EXPECT_NEAR (ranged->getValue(), row.defaultNormalised, 0.0005f);
        EXPECT_NEAR (ranged->getDefaultValue(), row.defaultNormalised, 0.0005f);
    }
}

TEST (Parameters, TypeIsAChoiceOfTheSixVoicingsShownByName)
{
    FernwellAudioProcessor proc;
    auto* type = dynamic_cast<juce::AudioParameterChoice*> (proc.apvts.getParameter ("TYPE"));
    ASSERT_NE (type, nullptr);

    const juce::StringArray expected { "Booth", "Room", "Hall", "Spring", "Plate", "Ambient" };
    EXPECT_EQ (type->choices, expected);

    // Hosts ask through the base class, as here.
    const juce::AudioProcessorParameter& asHostSeesIt = *type;

    // Six choices lie at even steps of one fifth, so index 3 is asked for as 0.6 and must come
    // back as Spring.
    for (int index = 0; index < expected.size(); ++index)
        EXPECT_EQ (asHostSeesIt.getText ((float) index / 5.0f, 100), expected[index]);

    // A new processor starts at the default, index 1.
    EXPECT_EQ (type->getCurrentValueAsText(), "Room");
}

TEST (Parameters, FloatParametersShowTheirNumberAsText)
{
    FernwellAudioProcessor proc;
    auto* wet = proc.apvts.getParameter ("WET");
    // Goes from value to text and back to a number, so the test does not depend on how many
    // decimals the text shows.
    EXPECT_EQ (wet->getText (wet->convertTo0to1 (25.0f), 100).getFloatValue(), 25.0f);
    EXPECT_NEAR (wet->getValueForText ("40"), 0.4f, 1.0e-6f);
}

// The plain value is start plus the length of the range times the normalised value to the power of
// 1 / skew, then snapped to the interval. DECAY at 0.5 gives 0.5 + 1.5 * 0.646 = 1.469, which
// snaps to 1.47; LPFREQ at 0.21 gives 99.8, which snaps to 100.
TEST (Parameters, NormalisedValuesMapToTheValuesTheEngineReads)
{
    struct Case
    {
        const char* id;
        float normalised;
        float expected;
    };

    // clang-format off
    const Case cases[] {
        { "DECAY",     0.0f,   0.5f },
        { "DECAY",     0.25f,  1.13f },
        { "DECAY",     0.5f,   1.47f },
        { "DECAY",     0.75f,  1.75f },
        { "DECAY",     1.0f,   2.0f },
        { "LPFREQ",    0.21f,  100.0f },   // whole hertz only
        { "LPFREQ",    0.0f,   20.0f },
        { "LPFREQ",    1.0f,   400.0f },
        { "LPON",      0.4f,   0.0f },
        { "LPON",      0.6f,   1.0f },
        { "CHARACTER", 0.5f,   0.0f },
        { "CHARACTER", 0.50015f, 0.0f },   // 0.03 snaps down to the nearer step
        { "CHARACTER", 0.50035f, 0.1f },   // 0.07 snaps up
        { "CHARACTER", 0.2501f, -50.0f },  // -49.98 snaps to the nearer step
        { "TYPE",      0.8f,   4.0f },     // Plate
        { "TYPE",      1.0f,   5.0f },     // Ambient
        { "TYPE",      0.0f,   0.0f },     // Booth
        { "TYPE",      0.45f,  2.0f },     // nearest choice
        { "WET",       1.5f,   100.0f },   // limited to the range
        { "WET",      -1.0f,   0.0f },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // A new processor for each row starts from the defaults, so no row depends on the one
        // before it.
        FernwellAudioProcessor proc;
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised, 5));
        // Sets the value the way a host's automation arrives, normalised and possibly outside 0 to
        // 1, as the two WET rows at the end are.
        proc.apvts.getParameter (c.id)->setValueNotifyingHost (c.normalised);
        // The tolerance is far below the finest interval, 0.01 for DECAY, so a value that snapped
        // to the neighbouring step or did not snap at all is caught.
        EXPECT_NEAR (rawValue (proc, c.id), c.expected, 1.0e-4f);
    }
}
