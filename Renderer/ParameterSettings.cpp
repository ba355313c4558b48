// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ParameterSettings.h"

#include <algorithm>

#include <cmath>

namespace fernwell::render
{
namespace
{
// A parameter without an ID yields an empty string, which knownIds drops from the list it gives to
// the error message.
juce::String idOf (const juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->getParameterID();

    return {};
}

juce::String formatNumber (float value)
{
    // The zeros go first and the point second, so 40.000 becomes "40." and then "40", while 0.500
    // becomes "0.5". The zeros of 100.000 before the point survive, because the first trim stops
    // at the point.
    return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::StringArray knownIds (juce::AudioProcessor& processor)
{
    juce::StringArray ids;

    for (auto* parameter : processor.getParameters())
        ids.add (idOf (*parameter));

    ids.removeEmptyStrings();
    return ids;
}

// IDs match in any case and the first match wins. A match that is not a ranged parameter comes
// back as nullptr, so resolveSettings reports it like an unknown ID.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (idOf (*parameter).equalsIgnoreCase (id))
            return dynamic_cast<juce::RangedAudioParameter*> (parameter);

    return nullptr;
}

std::variant<float, Problem> resolveChoice (juce::AudioParameterChoice& choice, const ParameterSetting& setting)
{
    const auto& names = choice.choices;
    // Names are tried before numbers, so a choice whose name is itself a number is found by that
    // name and not taken as an index.
    const int byName = names.indexOf (setting.value.trim(), true);

    if (byName >= 0)
        return choice.convertTo0to1 ((float) byName);

    if (const auto number = parseStrictNumber (setting.value))
    {
        // Indexes count from 0, so the upper bound is exclusive: with four names 3 passes, while
        // 4, -1 and 1.5 are refused.
        if (juce::exactlyEqual (*number, std::floor (*number)) && *number >= 0.0 && *number < names.size())
            return choice.convertTo0to1 ((float) *number);

        return usageProblem (setting.id + "=" + setting.value + " is out of range: the index runs from 0 to "
                             + juce::String (names.size() - 1));
    }

    return usageProblem ("unknown " + setting.id + " \"" + setting.value + "\"; choose one of "
                         + names.joinIntoString (", ") + " (or an index 0-" + juce::String (names.size() - 1) + ")");
}

bool isTwoStep (const juce::NormalisableRange<float>& range)
{
    return juce::exactlyEqual (range.start, 0.0f) && juce::exactlyEqual (range.end, 1.0f)
           && juce::exactlyEqual (range.interval, 1.0f);
}

std::variant<float, Problem> resolveRanged (juce::RangedAudioParameter& parameter, const ParameterSetting& setting)
{
    const auto& range = parameter.getNormalisableRange();
    auto number = parseStrictNumber (setting.value);

    // Words are tried only when the text is no number and the range is a 0/1 switch. Any other
    // word leaves number empty and ends in the error below.
    if (! number.has_value() && isTwoStep (range))
    {
        const auto word = setting.value.trim().toLowerCase();

        if (word == "on" || word == "true") number = 1.0;
        if (word == "off" || word == "false") number = 0.0;
    }

    if (! number.has_value())
        return usageProblem (setting.id + "=" + setting.value + " is not a number");

    // Both ends of the range are allowed. The check has to come before the conversion, because
    // convertTo0to1 snaps a value into the range and would silently turn a too large one into the
    // maximum.
    if (*number < range.start || *number > range.end)
        return usageProblem (setting.id + "=" + setting.value + " is out of range (" + formatNumber (range.start)
                             + " to " + formatNumber (range.end) + ")");

    return parameter.convertTo0to1 ((float) *number);
}
} // namespace

std::variant<std::vector<ResolvedSetting>, Problem> resolveSettings (juce::AudioProcessor& processor,
                                                                     const std::vector<ParameterSetting>& settings)
{
    // The first problem ends the loop and discards what was resolved so far, so a caller never
    // applies half a list. A parameter set twice is kept twice, in order, and the later value wins
    // when applied.
    std::vector<ResolvedSetting> resolved;

    for (const auto& setting : settings)
    {
        auto* parameter = findParameter (processor, setting.id);

        if (parameter == nullptr)
            return usageProblem ("unknown parameter \"" + setting.id + "\"; the parameters are "
                                 + knownIds (processor).joinIntoString (", "));

        // Messages name the parameter as the plug-in spells it.
        const ParameterSetting named { idOf (*parameter), setting.value };

        if (named.value.isEmpty())
            return usageProblem ("--set " + named.id + "= needs a value");

        // A choice is a ranged parameter too, so it has to be picked out first; resolveRanged
        // would refuse its names as non-numbers.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
        const auto value = choice != nullptr ? resolveChoice (*choice, named)
                                             : resolveRanged (*parameter, named);

        if (const auto* problem = std::get_if<Problem> (&value))
            return *problem;

        // The pointer belongs to the processor, so the list must be applied while that processor
        // is alive.
        resolved.push_back ({ parameter, std::get<float> (value) });
    }

    return resolved;
}

void applySettings (const std::vector<ResolvedSetting>& settings)
{
    for (const auto& setting : settings)
    {
        // setValueNotifyingHost expects the 0 to 1 value that resolveSettings stored, not the
        // parameter's own units. The begin and end calls must stay paired around it.
        setting.parameter->beginChangeGesture();
        setting.parameter->setValueNotifyingHost (setting.normalisedValue);
        setting.parameter->endChangeGesture();
    }
}

juce::String describeParameters (juce::AudioProcessor& processor)
{
    // The controls as the README and --help name them, with their units;
    // the host-visible names stay as hosts have stored them. The low cut's
    // switch and frequency make one entry.
    struct Label
    {
        const char* id;
        const char* text;
        const char* unit;
    };
    // The table supplies only wording and units; the order of the entries comes from the
    // processor's parameter list.
    static constexpr Label labels[] = { { "TYPE", "Type", "" }, { "CHARACTER", "Character", "" }, { "WET", "Wet", " %" }, { "DRY", "Dry", " %" }, { "DECAY", "Decay", "" }, { "SIZE", "Size", " %" }, { "LPFREQ", "Low cut", " Hz" } };

    juce::StringArray parts;
    juce::RangedAudioParameter* lowCutSwitch = nullptr;

    // The switch is looked up in a pass of its own, so the low cut entry comes out right whichever
    // of the two parameters is listed first.
    for (auto* parameter : processor.getParameters())
        if (idOf (*parameter) == "LPON")
            lowCutSwitch = dynamic_cast<juce::RangedAudioParameter*> (parameter);

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || ranged == lowCutSwitch)
            continue;

        const auto id = idOf (*parameter);
        const auto* label = std::find_if (std::begin (labels), std::end (labels), [&] (const Label& l) { return id == l.id; });
        const auto value = ranged->convertFrom0to1 (ranged->getValue());
        // A choice shows its name, since its plain value is only an index.
        auto text = dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr ? ranged->getCurrentValueAsText()
                                                                                  : formatNumber (value);

        // A parameter missing from the table still appears, under its own name and without a unit.
        if (label == std::end (labels))
        {
            parts.add (ranged->getName (64) + " " + text);
            continue;
        }

        text += label->unit;

        // The unit is already in the text, so a switched-off low cut at 100 reads "Low cut off
        // (100 Hz)" and the stored frequency stays visible.
        if (id == "LPFREQ" && lowCutSwitch != nullptr && lowCutSwitch->getValue() < 0.5f)
            text = "off (" + text + ")";

        parts.add (juce::String (label->text) + " " + text);
    }

    return parts.joinIntoString (", ");
}
} // namespace fernwell::render
