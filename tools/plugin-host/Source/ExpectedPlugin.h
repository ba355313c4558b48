#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace plughost
{

/** What a host must see of Fernwell: its name, buses and parameters. The
    ranges are kept here, not taken from the plug-in, so that a host-side
    check can tell when the plug-in's own layout drifts.
*/
namespace ExpectedPlugin
{
    inline constexpr const char* name = "Fernwell";

    struct Parameter
    {
        const char* id;
        const char* name;
        float start, end, interval, skew, defaultValue;

        juce::NormalisableRange<float> range() const   { return { start, end, interval, skew }; }
        bool isChoice() const                          { return juce::String (id) == "TYPE"; }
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

    inline int indexOf (const juce::String& id)
    {
        for (int i = 0; i < numParameters; ++i)
            if (id == parameters[i].id)
                return i;

        return -1;
    }
}

} // namespace plughost
