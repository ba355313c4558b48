// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <variant>
#include <vector>

namespace fernwell::render
{
/** A --set argument checked against a parameter: ready to apply. */
struct ResolvedSetting
{
    juce::RangedAudioParameter* parameter = nullptr;
    float normalisedValue = 0.0f;
};

/** Checks every setting against the processor's parameters without
    changing any: IDs match without regard to case; values are in the
    parameter's own units and must lie inside its range; a choice parameter
    also takes a choice name (any case) or a whole-number index; a two-step
    0/1 parameter also takes off/on, false/true. */
std::variant<std::vector<ResolvedSetting>, Problem> resolveSettings (juce::AudioProcessor& processor,
                                                                     const std::vector<ParameterSetting>& settings);

/** Sets the parameters as a host would, so that everything listening to
    them (the value tree, the engine's raw values) sees the change. */
void applySettings (const std::vector<ResolvedSetting>& settings);

/** One line naming every control as the documentation does, with its
    current value, e.g. "Type Hall, Character 0, Wet 40 %, ..., Low cut
    100 Hz", for the plot's caption. */
juce::String describeParameters (juce::AudioProcessor& processor);
} // namespace fernwell::render
