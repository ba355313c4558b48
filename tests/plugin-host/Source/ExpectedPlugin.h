// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace plughost
{

/** What a host must see of Fernwell: its name, buses, parameters and where
    its presets go. The ranges and the folder rule are kept here, not taken
    from the plug-in, so that a host-side check can tell when the plug-in's
    own layout or folder drifts.
*/
namespace ExpectedPlugin
{
inline constexpr const char* name = "Fernwell";

struct Parameter
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;

    juce::NormalisableRange<float> range() const { return { start, end, interval, skew }; }
    bool isChoice() const { return juce::String (id) == "TYPE"; }

    /** Whether two values in the parameter's own units are one setting:
        within half an interval, plus a little for the texts' rounding. */
    bool sameValue (float a, float b) const
    {
        return std::abs (a - b) <= interval * 0.5f + (end - start) * 1.0e-4f;
    }
};

// clang-format off
inline constexpr Parameter parameters[] =
{
    { "TYPE",      "Type",           0.0f,    5.0f,   1.0f,  1.0f,   1.0f   },
    { "CHARACTER", "Character",      -100.0f, 100.0f, 0.1f,  1.0f,   0.0f   },
    { "WET",       "Wet",            0.0f,    100.0f, 0.1f,  1.0f,   25.0f  },
    { "DRY",       "Dry",            0.0f,    100.0f, 0.1f,  1.0f,   100.0f },
    { "DECAY",     "Decay",          0.5f,    2.0f,   0.01f, 1.585f, 1.0f   },
    { "SIZE",      "Size",           0.0f,    100.0f, 0.1f,  1.0f,   50.0f  },
    { "LPFREQ",    "LP Filter Freq", 20.0f,   400.0f, 1.0f,  1.0f,   200.0f },
    { "LPON",      "LP Filter On",   0.0f,    1.0f,   1.0f,  1.0f,   0.0f   },
};
// clang-format on

inline constexpr int numParameters = (int) std::size (parameters);

inline constexpr const char* typeNames[] = { "Booth", "Room", "Hall", "Spring", "Plate", "Ambient" };
inline constexpr int numTypes = (int) std::size (typeNames);

/** The folder the plug-in keeps its presets in on Linux, by the rule
    users are told: $XDG_DATA_HOME/Fernwell/Presets when XDG_DATA_HOME is
    an absolute path, otherwise ~/.local/share/Fernwell/Presets. */
inline juce::File presetsFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = dataHome.startsWith ("/") ? juce::File (dataHome)
                                                : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Fernwell/Presets");
}

inline int indexOf (const juce::String& id)
{
    for (int i = 0; i < numParameters; ++i)
        if (id == parameters[i].id)
            return i;

    return -1;
}
} // namespace ExpectedPlugin

} // namespace plughost
