// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <chrono>

namespace fernwell::render
{
/** How long the normal clean-up has after the first signal before the
    process is ended as a second signal would end it. */
constexpr std::chrono::milliseconds interruptGracePeriod { 500 };

/** Catches SIGINT and SIGTERM. The first signal only raises a flag, which the
    render loops poll between blocks, so the normal clean-up runs and removes
    the temporary outputs. A second signal, or the first one's grace period
    running out, removes every pending temporary file and ends the process at
    once with the interrupted code, for a user who presses Ctrl-C twice or a
    step that does not poll. A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
    SIGABRT) removes them too before it ends the process as it would have. */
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
