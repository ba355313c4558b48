// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace fernwell::render
{
/** The renderer's exit codes; --help documents them, so scripts rely on them. */
enum ExitCode
{
    exitOk = 0,
    exitFailure = 1,      // reading, writing or rendering went wrong
    exitUsage = 2,        // the command line asked for something impossible
    exitInterrupted = 130 // SIGINT or SIGTERM: 128 + SIGINT, as shells report it
};

/** Why a step refused to go on: one line for stderr, and the exit code. */
struct Problem
{
    ExitCode exitCode = exitFailure;
    juce::String message;
};

inline Problem usageProblem (const juce::String& message) { return { exitUsage, message }; }
inline Problem failureProblem (const juce::String& message) { return { exitFailure, message }; }

/** Empty when the step succeeded. */
using MaybeProblem = std::optional<Problem>;
} // namespace fernwell::render
