#pragma once

#include <juce_core/juce_core.h>

namespace fernwell::render
{
/** Catches SIGINT and SIGTERM. The first signal only raises a flag, which the
    render loop polls between blocks, so the normal clean-up runs and removes
    the temporary output. A second signal removes the pending temporary file
    itself and ends the process at once, for a user who presses Ctrl-C twice. */
void installInterruptHandlers();

bool interruptRequested() noexcept;

/** Names the temporary file that a second signal removes; an empty file
    clears it. */
void setPendingTemporaryFile (const juce::File& file);
} // namespace fernwell::render
