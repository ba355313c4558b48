// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace fernwell::test
{
/** The files the build turned into BinaryData, in its order, as full paths:
    the list the build handed to JUCE's generator. JUCE's bridge files come
    from the JUCE tree in use, so only the build knows where they are. */
inline std::vector<std::string> embeddedSourceFiles()
{
    std::ifstream list (FERNWELL_BINARY_DIR "/Source/juce_binarydata_FernwellWebUI/JuceLibraryCode/input_file_list");
    std::vector<std::string> files;

    for (std::string line; std::getline (list, line);)
        if (! line.empty())
            files.push_back (line);

    return files;
}
} // namespace fernwell::test
