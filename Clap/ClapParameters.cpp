// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClapParameters.h"

#include "ParameterTable.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace fernwell::clap
{
std::optional<int> indexForId (clap_id id) noexcept
{
    if (id < (clap_id) parameters::numParameters)
        return (int) id;

    return std::nullopt;
}

void describe (const juce::RangedAudioParameter& parameter, int index, clap_param_info_t& info) noexcept
{
    const auto& definition = parameters::table[index];
    const auto& range = parameter.getNormalisableRange();

    info = {};
    info.id = (clap_id) index;
    info.cookie = nullptr;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;

    // TYPE's choices and LPON's switch take whole steps only. CLAP 1.1 has
    // no flag for an enumeration: value_to_text gives TYPE's names.
    if (definition.isChoice || std::string_view (definition.id) == parameterIDs::lpOn)
        info.flags |= CLAP_PARAM_IS_STEPPED;

    copyText (definition.name, info.name, sizeof (info.name));
    info.module[0] = '\0';
    info.min_value = range.start;
    info.max_value = range.end;
    info.default_value = definition.defaultValue;
}

std::optional<float> engineValueFor (const juce::RangedAudioParameter& parameter, double plain) noexcept
{
    if (std::isnan (plain))
        return std::nullopt;

    // What setValueNotifyingHost (convertTo0to1 (plain)) leaves behind: the
    // parameter holds convertFrom0to1 of the normalised value, and the value
    // tree state's raw value is that, normalised and back once more.
    const auto& range = parameter.getNormalisableRange();
    const auto limited = (float) juce::jlimit ((double) range.start, (double) range.end, plain);
    const auto held = parameter.convertFrom0to1 (parameter.convertTo0to1 (limited));
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (held));
}

juce::String textFor (const juce::RangedAudioParameter& parameter, double plain)
{
    const auto value = engineValueFor (parameter, plain);

    if (! value.has_value())
        return {};

    return parameter.getText (parameter.convertTo0to1 (*value), 0);
}

std::optional<double> valueForText (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return std::nullopt;

    return (double) parameter.convertFrom0to1 (parameter.getValueForText (trimmed));
}

void copyText (const juce::String& text, char* destination, uint32_t size) noexcept
{
    if (destination == nullptr || size == 0)
        return;

    // CharPointer_UTF8::writeWithDestByteLimit stops before a character
    // that would not fit whole, and terminates.
    text.copyToUTF8 (destination, (size_t) size);
    destination[size - 1] = '\0';
}
} // namespace fernwell::clap
