// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The Turtle that describes factory presets inside an LV2 bundle.

    Each preset is a pset:Preset with a URI made from its name, so that a
    host's saved session finds it again after any rebuild. The bundle's
    manifest names each one with its label (hosts list presets from the
    manifest alone); "presets.ttl" holds their states, which a host reads
    when it loads one.
*/
namespace Lv2PresetDocuments
{
/** A control port's value in a preset: hosts that apply a preset's port
    values (and show them on their controls) read these beside the state. */
struct PortValue
{
    juce::String symbol;
    float value = 0.0f; // in the parameter's own units
};

struct Preset
{
    juce::String name;
    juce::String stateText; // what the plug-in's wrapper stores under its state key
    std::vector<PortValue> portValues;
};

inline constexpr const char* presetsFileName = "presets.ttl";

/** "Hall - Cathedral" gives <pluginUri>:preset:hall-cathedral. */
juce::String presetUri (const juce::String& pluginUri, const juce::String& presetName);

/** The manifest without any preset of this plug-in (those the framework's
    manifest writer adds for its programs, and any written here before),
    followed by one entry for each preset given. */
juce::String manifestWithPresets (const juce::String& manifest,
                                  const juce::String& pluginUri,
                                  const std::vector<Preset>& presets);

/** The presets' states: each holds the state key with the text as a plain
    literal, the string type the wrapper accepts, and its ports' values as
    lv2:port [ lv2:symbol ... ; pset:value ... ] with decimal values. */
juce::String presetStates (const juce::String& pluginUri,
                           const juce::String& stateKey,
                           const std::vector<Preset>& presets);
} // namespace Lv2PresetDocuments
