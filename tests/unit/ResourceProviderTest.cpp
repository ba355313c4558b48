// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's resource provider: every path the page asks for, byte for byte
// against the files the build embedded, and the one log line for anything
// else.

#include <gtest/gtest.h>

#include "BinaryDataSources.h"
#include "PresetTestSupport.h"
#include "ResourceProvider.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using fernwell::test::embeddedSourceFiles;
using fernwell::test::StderrCapture;

// Binary mode keeps line endings and picture bytes as they are on disk. A file that cannot be
// opened gives an empty vector and no error, so the caller has to check for one.
std::vector<std::byte> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<char> chars { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    std::vector<std::byte> bytes (chars.size());
    std::memcpy (bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Looks a file up by the last part of its path. The slash is part of the match, so "index.js"
// finds ".../index.js" but not ".../myindex.js". The size test comes first because the unsigned
// subtraction would wrap for a path shorter than the slash and name together.
std::string sourceFileNamed (const std::string& fileName)
{
    for (const auto& file : embeddedSourceFiles())
        if (file.size() >= fileName.size() + 1 && file.compare (file.size() - fileName.size() - 1, std::string::npos, "/" + fileName) == 0)
            return file;

    // This failure is recorded but does not stop the test, so the caller carries on with an empty
    // path.
    ADD_FAILURE() << "the build embeds no file named " << fileName;
    return {};
}

TEST (ResourceProvider, EmbedsOurPageAndPicturesAndJucesOwnBridgeFiles)
{
    const auto files = embeddedSourceFiles();
    // The checks below index files 0 to 4, so a different count has to end the test here. They
    // also pin the order: the page, the two bridge files, then the two pictures.
    ASSERT_EQ (files.size(), 5u);

    EXPECT_EQ (files[0], FERNWELL_SOURCE_DIR "/WebUI/index.html");
    EXPECT_EQ (files[3], FERNWELL_SOURCE_DIR "/WebUI/img/paper.jpg");
    EXPECT_EQ (files[4], FERNWELL_SOURCE_DIR "/WebUI/img/flora.png");

    // The bridge library must be the one of the JUCE tree whose C++ half is
    // compiled in, never a copy kept in the repository.
    for (const auto& bridgeFile : { files[1], files[2] })
    {
        // rfind with start position 0 can only match at the very beginning, so npos means that the
        // path does not start with the repository's directory.
        EXPECT_EQ (bridgeFile.rfind (FERNWELL_SOURCE_DIR "/", 0), std::string::npos) << bridgeFile;
        EXPECT_NE (bridgeFile.find ("/modules/juce_gui_extra/native/javascript/"), std::string::npos) << bridgeFile;
    }
}

// One row of the table below: what the page requests, the embedded file that has to answer, and
// the type it is served as. Two rows may share a file, as "/" and "/index.html" do.
struct ServedPath
{
    const char* path;
    const char* fileName;
    const char* mimeType;
};

class ResourceProviderServes : public ::testing::TestWithParam<ServedPath>
{};

TEST_P (ResourceProviderServes, TheWholeFileWithItsMimeTypeAndLogsNothing)
{
    const auto& expected = GetParam();
    const auto file = readFile (sourceFileNamed (expected.fileName));
    // Without this stop, a source file that could not be read would be compared as if it were a
    // file of no bytes.
    ASSERT_FALSE (file.empty());

    // The capture starts after the source file has been read and ends before the checks, so it
    // spans the request alone.
    StderrCapture capture;
    const auto resource = fernwell::getWebUIResource (expected.path);
    const auto logged = capture.finish();

    ASSERT_TRUE (resource.has_value());
    EXPECT_EQ (resource->mimeType, expected.mimeType);
    EXPECT_EQ (resource->data.size(), file.size());
    // Comparing inside EXPECT_TRUE makes a mismatch report the file's name and not a dump of
    // bytes.
    EXPECT_TRUE (resource->data == file) << "the bytes served differ from " << expected.fileName;
    EXPECT_EQ (logged, "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (EveryServedPath, ResourceProviderServes, ::testing::Values (
    ServedPath { "/",                                "index.html",              "text/html" },
    ServedPath { "/index.html",                      "index.html",              "text/html" },
    ServedPath { "/js/juce/index.js",                "index.js",                "text/javascript" },
    ServedPath { "/js/juce/check_native_interop.js", "check_native_interop.js", "text/javascript" },
    ServedPath { "/img/paper.jpg",                   "paper.jpg",               "image/jpeg" },
    ServedPath { "/img/flora.png",                   "flora.png",               "image/png" }));
// clang-format on

TEST (ResourceProvider, RootAndIndexHtmlAreTheSamePage)
{
    const auto root = fernwell::getWebUIResource ("/");
    const auto index = fernwell::getWebUIResource ("/index.html");

    ASSERT_TRUE (root.has_value() && index.has_value());
    EXPECT_TRUE (root->data == index->data);
    EXPECT_EQ (root->mimeType, index->mimeType);
}

TEST (ResourceProvider, EveryRequestGetsItsOwnCopy)
{
    auto first = fernwell::getWebUIResource ("/img/flora.png");
    ASSERT_TRUE (first.has_value());
    // This copy is taken before the fill below. If both requests shared storage, the second
    // picture would come back as zeros and differ from it.
    const auto original = first->data;

    // The web view may keep or alter what it was handed; the next load of the
    // page must still get the untouched picture.
    std::fill (first->data.begin(), first->data.end(), std::byte { 0 });
    const auto second = fernwell::getWebUIResource ("/img/flora.png");

    ASSERT_TRUE (second.has_value());
    EXPECT_TRUE (second->data == original);
}

class ResourceProviderRefuses : public ::testing::TestWithParam<const char*>
{};

TEST_P (ResourceProviderRefuses, AndLogsExactlyThePathItWasGiven)
{
    // The UTF-8 wrapper is needed for the accented path: a juce::String built from a plain char
    // pointer expects ASCII.
    const juce::String path { juce::CharPointer_UTF8 (GetParam()) };

    StderrCapture capture;
    const auto resource = fernwell::getWebUIResource (path);
    const auto logged = capture.finish();

    EXPECT_FALSE (resource.has_value());
    // The whole captured text is compared, so a second line or a missing newline fails too. The
    // empty path still has to give the prefix and a newline.
    EXPECT_EQ (logged, "Resource not found: " + path.toStdString() + "\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (NearMissesAndStrangers, ResourceProviderRefuses, ::testing::Values (
    "/Index.html",                      // letter case
    "/IMG/paper.jpg",
    "/js/juce/Index.js",
    "index.html",                       // no leading slash
    "img/flora.png",
    "js/juce/index.js",
    "/index.html?v=2",                  // query string
    "/?page=1",
    "/img/paper.jpg#top",
    "/img/paper.jpg ",                  // no trimming
    "//index.html",
    "/index.html/",
    "/js/juce/",
    "/img/",
    "/img/paper%2Ejpg",                 // no decoding
    "/favicon.ico",
    "/WebUI/index.html",
    "/js/juce/index.js.map",
    "/\xc3\xa9t\xc3\xa9.png",           // UTF-8 path, logged as given
    ""));
// clang-format on

TEST (ResourceProvider, LogsEveryRepeatedMiss)
{
    // One capture spans both requests, so a provider that reported a path only the first time
    // would leave one line and fail.
    StderrCapture capture;
    fernwell::getWebUIResource ("/favicon.ico");
    fernwell::getWebUIResource ("/favicon.ico");

    EXPECT_EQ (capture.finish(), "Resource not found: /favicon.ico\nResource not found: /favicon.ico\n");
}
} // namespace
