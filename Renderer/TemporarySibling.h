// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Problem.h"

namespace fernwell::render
{
/** A hidden file beside a target, written first and renamed over the target
    only when complete. Until then the target is untouched, and the
    temporary file is removed again if the work fails or is interrupted. */
class TemporarySibling
{
public:
    explicit TemporarySibling (const juce::File& target);
    ~TemporarySibling();

    const juce::File& getTemporaryFile() const noexcept { return temporary; }
    const juce::File& getTarget() const noexcept { return target; }

    /** Atomically replaces the target with the temporary file. */
    MaybeProblem commit();

private:
    juce::File target, temporary;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (TemporarySibling)
};
} // namespace fernwell::render
