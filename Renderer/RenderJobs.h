// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "AudioFileOutput.h"
#include "CommandLine.h"

#include <variant>
#include <vector>

namespace fernwell::render
{
/** One file to render: where from, where to, and as what. */
struct RenderJob
{
    juce::File input, output;
    OutputFormat format = OutputFormat::wav;
};

/** True when both name the same file: the same path after resolving "..",
    symbolic links and relative paths, or (when both exist) the same inode. */
bool isSameFile (const juce::File& a, const juce::File& b);

/** Turns the command line's file names into jobs, and refuses before any
    work starts: a missing input, an output format no extension names, an
    output that is an input, two batch inputs with one file name, and an
    output or plot folder that is missing or not writable. Batch mode creates
    DIR. */
std::variant<std::vector<RenderJob>, Problem> planJobs (const Options& options, const juce::File& workingDirectory);
} // namespace fernwell::render
