// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace fernwell::render
{
/** Catches SIGINT and SIGTERM. The first signal only raises a flag, which the
    render loops poll between blocks, so the normal clean-up runs and removes
    the temporary outputs. A second signal removes every pending temporary
    file itself and ends the process at once, for a user who presses Ctrl-C
    twice. */
void installInterruptHandlers();

bool interruptRequested() noexcept;

/** How many threads can each have a pending temporary file at once; a batch
    renders on at most this many. */
constexpr int maxPendingTemporaryFiles = 256;

/** Names the temporary file that a second signal removes: one per thread, so
    that jobs rendering side by side each have theirs. An empty file clears
    the calling thread's entry. */
void setPendingTemporaryFile (const juce::File& file);

/** Removes every pending temporary file: what a second signal does before
    the process ends. Safe to call from a signal handler. */
void removePendingTemporaryFiles() noexcept;
} // namespace fernwell::render
