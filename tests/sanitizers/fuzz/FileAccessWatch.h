// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Sees every file the process opens, creates, renames or deletes while a
// watch is active, by standing in for the C library's file functions (JUCE's
// juce::File and its streams call exactly these on POSIX systems). Linked
// only into the preset-name fuzzer, which proves that no name leads the
// preset manager out of its folder.

#include <string>
#include <vector>

namespace fernwell::fuzz
{
struct FileAccess
{
    std::string function;
    std::string path; // absolute and lexically normalised
    bool writes = false;
};

/** Starts recording, forgetting what an earlier watch saw. */
void startFileWatch();

/** Stops recording and returns what was seen, in call order. */
std::vector<FileAccess> stopFileWatch();

/** Absolute, with "." and ".." resolved as text (no symbolic links are
    followed, so a path names what the caller asked for). */
std::string normalisePath (const std::string& path);
} // namespace fernwell::fuzz
