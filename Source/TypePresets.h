// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

/** The kind of second-order tone filter a reverb type puts behind the core. */
enum class ToneFilterKind : std::int32_t
{
    AllPass = 0,
    LowShelf = 1,
    HighShelf = 2,
    Peak = 3,
    HighPass = 4
};

/** One reverb voicing: the core's base settings, the early stage's spacing
    and level, the slow modulation rate and the tone filter. */
struct TypePreset
{
    float roomSize; // 0..1, scaled by SIZE and DECAY
    float damping;  // 0..1, divided by DECAY
    float width;    // 0..1
    float preDelayMs;
    float earlyTimeScale; // factor on the 7, 11, 17, 23 ms taps
    float earlyLevel;     // gain of the summed early reflections
    float modRateHz;      // slow amplitude modulation
    float toneFrequencyHz;
    float toneGainDb;
    float toneQ;
    ToneFilterKind toneKind;
};

/** Indices of the TYPE choice. */
enum ReverbType : int
{
    Booth = 0,
    Room,
    Hall,
    Spring,
    Plate,
    Ambient,
    numReverbTypes
};
