// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Problem.h"

#include <optional>
#include <vector>

namespace fernwell::render
{
/** One --set argument, split at its first '=' but not yet checked against
    the processor's parameters. */
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

/** Everything the command line asked for, with paths as the user typed them. */
struct Options
{
    juce::StringArray inputs;
    juce::String output;                    // single-file mode
    juce::String outDir;                    // batch mode, when not empty
    std::vector<ParameterSetting> settings; // in command-line order
    std::optional<double> tailSeconds;      // fixed tail instead of the -90 dBFS rule
    std::optional<int> bits;
    std::optional<int> jobs; // files rendered at once; empty: one per core
    juce::String presetName;
    juce::String presetFile;
    juce::String plotFile;
    bool listPresets = false;
    bool quiet = false;
    bool help = false;
    bool version = false;

    bool isBatch() const noexcept { return outDir.isNotEmpty(); }

    /** --jobs, or else the machine's core count. */
    int jobCount() const;
};

struct ParsedCommandLine
{
    Options options;
    MaybeProblem problem; // a usage problem when the arguments make no sense
};

/** Parses the arguments after the program name. Checks only what the
    arguments say on their own: files, presets and parameter IDs are checked
    later, against the file system and the processor. */
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments);

/** A number that is the whole of the text (spaces around it aside), so that
    "--tail 5s" or "WET=4O" is refused instead of read as 5 or 4. Finite only. */
std::optional<double> parseStrictNumber (const juce::String& text);

/** The --help text. */
juce::String helpText();

/** The --version line: the program's name and the plug-in's version. */
juce::String versionText();
} // namespace fernwell::render
