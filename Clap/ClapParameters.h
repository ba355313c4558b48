// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <clap/ext/params.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The plug-in's parameters as a CLAP host sees them.

    A parameter's CLAP ID is its index in the parameter table (TYPE 0 …
    LPON 7). Hosts store these IDs in their sessions and automation, so the
    table's order is now fixed: a new parameter goes at its end, and none is
    ever removed or moved. Values cross the interface in each parameter's own
    units (TYPE as its choice index, WET in percent, …), as the session state
    and the renderer's --set take them.
*/
namespace fernwell::clap
{
/** The index in the parameter table of a CLAP parameter ID, if it names one. */
std::optional<int> indexForId (clap_id id) noexcept;

/** Fills a host's description of the parameter at index. */
void describe (const juce::RangedAudioParameter& parameter, int index, clap_param_info_t& info) noexcept;

/** The value the engine reads for a parameter once the host set it to plain
    (in its own units): the value snapped to its step, exactly as the
    parameter's own conversions store it. Audio thread safe: no allocation,
    no lock. Returns nothing for a value that is not a number. */
std::optional<float> engineValueFor (const juce::RangedAudioParameter& parameter, double plain) noexcept;

/** The parameter's own text for a value in its units. */
juce::String textFor (const juce::RangedAudioParameter& parameter, double plain);

/** The value in the parameter's units that the parameter's own conversion
    reads from a text, or nothing for an empty text. */
std::optional<double> valueForText (const juce::RangedAudioParameter& parameter, const juce::String& text);

/** Copies text into a host's buffer of size bytes, cut at a character
    boundary, always terminated. */
void copyText (const juce::String& text, char* destination, uint32_t size) noexcept;
} // namespace fernwell::clap
