// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <iterator>

/** The eight parameters, in the order hosts index them. The IDs are part of
    the plug-in's outside interface (sessions, automation and the page all
    name parameters by them), so each is written once, here, and everything
    in the plug-in that names a parameter takes it from this file.
*/
namespace fernwell::parameterIDs
{
// clang-format off
inline constexpr const char* type      = "TYPE";
inline constexpr const char* character = "CHARACTER";
inline constexpr const char* wet       = "WET";
inline constexpr const char* dry       = "DRY";
inline constexpr const char* decay     = "DECAY";
inline constexpr const char* size      = "SIZE";
inline constexpr const char* lpFreq    = "LPFREQ";
inline constexpr const char* lpOn      = "LPON";
// clang-format on
} // namespace fernwell::parameterIDs

namespace fernwell::parameters
{
/** One parameter as the layout declares it. A choice parameter takes its
    range from typeChoices and its default as a choice index; the others
    are floats with the range start, end, interval and skew. */
struct Definition
{
    const char* id;
    const char* name;
    bool isChoice;
    float start, end, interval, skew;
    float defaultValue; // in the parameter's own units
};

inline constexpr const char* typeChoices[] = { "Booth", "Room", "Hall", "Spring", "Plate", "Ambient" };

// clang-format off
inline constexpr Definition table[] =
{
    // ID                      name              choice   start    end     interval skew    default
    { parameterIDs::type,      "Type",           true,    0.0f,    5.0f,   1.0f,  1.0f,     1.0f },
    { parameterIDs::character, "Character",      false, -100.0f, 100.0f,   0.1f,  1.0f,     0.0f },
    { parameterIDs::wet,       "Wet",            false,    0.0f, 100.0f,   0.1f,  1.0f,    25.0f },
    { parameterIDs::dry,       "Dry",            false,    0.0f, 100.0f,   0.1f,  1.0f,   100.0f },
    { parameterIDs::decay,     "Decay",          false,    0.5f,   2.0f,   0.01f, 1.585f,   1.0f },
    { parameterIDs::size,      "Size",           false,    0.0f, 100.0f,   0.1f,  1.0f,    50.0f },
    { parameterIDs::lpFreq,    "LP Filter Freq", false,   20.0f, 400.0f,   1.0f,  1.0f,   200.0f },
    { parameterIDs::lpOn,      "LP Filter On",   false,    0.0f,   1.0f,   1.0f,  1.0f,     0.0f },
};
// clang-format on

inline constexpr int numParameters = (int) std::size (table);

static_assert (table[0].isChoice && (int) table[0].end == (int) std::size (typeChoices) - 1,
               "TYPE's range is its choices' indices");
} // namespace fernwell::parameters
