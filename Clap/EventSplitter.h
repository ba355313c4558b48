// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <clap/events.h>

#include <cstdint>

/** Splits a host's block at its parameter events.

    The engine reads its parameters once per block, so a parameter event
    takes effect at its sample only if the block is cut there. Events less
    than minimumGap samples after the first event of a group join that group
    and take effect with it, at the group's time (for the same parameter the
    last value wins), so that a dense stream of automation never cuts the
    block into slivers. Events at or past the block's end take effect after
    its last sample, and an event earlier than one before it (the host's list
    should be sorted) at the current position.

    Reads the host's list in place: no allocation.
*/
namespace fernwell::clap
{
inline constexpr uint32_t minimumGap = 32;

inline const clap_event_param_value_t* asParameterValue (const clap_event_header_t* header) noexcept
{
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE
        || header->size < sizeof (clap_event_param_value_t))
        return nullptr;

    return reinterpret_cast<const clap_event_param_value_t*> (header);
}

/** Calls apply (const clap_event_param_value_t&) for each parameter value
    event that accepts (const clap_event_param_value_t&) takes, and
    process (uint32_t start, uint32_t length) for each stretch of the block,
    in time order. Other events, and those it does not take, neither cut
    the block nor count in a group. */
template <typename Accept, typename Apply, typename Process>
void splitAtParameterEvents (const clap_input_events_t* events, uint32_t frames, Accept&& accepts, Apply&& apply, Process&& process)
{
    const uint32_t count = events != nullptr && events->size != nullptr ? events->size (events) : 0;
    uint32_t next = 0;

    // The index of the next parameter value event from index i on.
    const auto seek = [&] (uint32_t i) {
        for (; i < count; ++i)
            if (const auto* event = asParameterValue (events->get (events, i)); event != nullptr && accepts (*event))
                break;
        return i;
    };

    uint32_t position = 0;
    next = seek (0);

    while (next < count)
    {
        const auto* first = asParameterValue (events->get (events, next));
        const uint32_t at = first->header.time < position ? position : (first->header.time < frames ? first->header.time : frames);

        if (at > position)
        {
            process (position, at - position);
            position = at;
        }

        // The group's first event always belongs to it, wherever it lies.
        const uint64_t groupEnd = (uint64_t) (first->header.time > position ? first->header.time : position) + minimumGap;

        while (next < count)
        {
            const auto* event = asParameterValue (events->get (events, next));

            if ((uint64_t) event->header.time >= groupEnd)
                break;

            apply (*event);
            next = seek (next + 1);
        }
    }

    if (position < frames)
        process (position, frames - position);
}
} // namespace fernwell::clap
