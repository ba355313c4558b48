// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Shared pieces of the preset and session-state tests: capturing what the
// manager writes to standard error, a clean presets folder with a processor
// per test, and a snapshot of a folder tree to prove that nothing changed.

#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "TestHome.h"

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fernwell::test
{
/** Redirects file descriptor 2 into a temporary file for its lifetime, so a
    test sees exactly the lines the code under test wrote to standard error. */
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush (stderr);
        captureFile = std::tmpfile();
        savedFd = ::dup (2);

        if (captureFile == nullptr || savedFd < 0 || ::dup2 (::fileno (captureFile), 2) < 0)
            ADD_FAILURE() << "could not redirect standard error";
    }

    ~StderrCapture()
    {
        restore();

        if (captureFile != nullptr)
            std::fclose (captureFile);
    }

    /** Stops capturing and returns everything written so far. */
    std::string finish()
    {
        restore();
        std::string text;

        if (captureFile != nullptr)
        {
            std::rewind (captureFile);
            char buffer[4096];

            for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), captureFile)) > 0;)
                text.append (buffer, n);
        }

        return text;
    }

    /** Stops capturing and returns the captured lines without their newlines. */
    std::vector<std::string> lines()
    {
        std::vector<std::string> result;
        const auto text = finish();
        size_t start = 0;

        for (size_t end; (end = text.find ('\n', start)) != std::string::npos; start = end + 1)
            result.push_back (text.substr (start, end - start));

        if (start < text.size())
            result.push_back (text.substr (start)); // an unterminated last line shows up as a line

        return result;
    }

private:
    void restore()
    {
        if (savedFd >= 0)
        {
            std::fflush (stderr);
            ::dup2 (savedFd, 2);
            ::close (savedFd);
            savedFd = -1;
        }
    }

    std::FILE* captureFile = nullptr;
    int savedFd = -1;
};

/** Every file and folder under a root, with each file's content. */
using TreeSnapshot = std::map<std::string, std::string>;

inline TreeSnapshot snapshotTree (const juce::File& root)
{
    TreeSnapshot snapshot;

    // Hidden files count too: a stray temporary file is a change.
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        const auto key = file.getRelativePathFrom (root).toStdString();

        if (entry.isDirectory())
            snapshot[key + "/"] = "";
        else
        {
            juce::MemoryBlock content;
            file.loadFileAsData (content);
            snapshot[key] = content.toString().toStdString();
        }
    }

    return snapshot;
}

inline juce::File factoryFolder() { return presetsRoot().getChildFile ("Factory"); }
inline juce::File userFolder() { return presetsRoot().getChildFile ("User"); }

/** A processor over an empty presets folder: its construction has just
    written the factory files, and nothing else is there. */
class PresetFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        presetsRoot().deleteRecursively();
        processor = std::make_unique<FernwellAudioProcessor>();
    }

    void TearDown() override
    {
        processor.reset();
        presetsRoot().deleteRecursively();
    }

    BrisquelPresetManager& manager() { return processor->presetManager; }

    /** A parameter's normalised value, as presets store it. */
    float normalised (const char* id) { return processor->apvts.getParameter (id)->getValue(); }

    /** A parameter's value in its own units, as the engine reads it. */
    float raw (const char* id) { return processor->apvts.getRawParameterValue (id)->load(); }

    void setNormalised (const char* id, float value) { processor->apvts.getParameter (id)->setValueNotifyingHost (value); }

    std::unique_ptr<FernwellAudioProcessor> processor;
};

inline const char* const allParameterIds[] { "TYPE", "CHARACTER", "WET", "DRY", "DECAY", "SIZE", "LPFREQ", "LPON" };
} // namespace fernwell::test

// Readable failure messages for the JUCE types the tests compare.
namespace juce
{
inline void PrintTo (const StringArray& array, std::ostream* os)
{
    *os << "[\"" << array.joinIntoString ("\", \"") << "\"]";
}

inline void PrintTo (const File& file, std::ostream* os)
{
    *os << file.getFullPathName();
}
} // namespace juce
