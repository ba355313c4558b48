// SPDX-License-Identifier: AGPL-3.0-or-later
// The embedded-resource module as the build generates it: the two lookup
// functions and the two parallel name lists, against the files it was built
// from.

#include <gtest/gtest.h>

#include <BinaryData.h>

#include "BinaryDataSources.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using fernwell::test::embeddedSourceFiles;

// Opens in binary mode so that no newline translation alters the bytes being compared. A path that
// can't be opened yields an empty string, which the source-file test rejects before comparing.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// One expected row per resource. Row order matters: the tests match rows by index against both
// generated name lists and against embeddedSourceFiles().
struct Embedded
{
    const char* resourceName;
    const char* originalFilename;
    const char* data;
    // Counts the file's bytes only; the terminating zero lies just past it, at data[size].
    int size;
};

// clang-format off
const Embedded embedded[] {
    { "index_html",              "index.html",              BinaryData::index_html,              BinaryData::index_htmlSize },
    { "index_js",                "index.js",                BinaryData::index_js,                BinaryData::index_jsSize },
    { "check_native_interop_js", "check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize },
    { "paper_jpg",               "paper.jpg",               BinaryData::paper_jpg,               BinaryData::paper_jpgSize },
    { "flora_png",               "flora.png",               BinaryData::flora_png,               BinaryData::flora_pngSize },
};
// clang-format on

TEST (BinaryData, ListsResourceNamesAndOriginalFileNamesInTheSameOrder)
{
    // Fatal on purpose: the loop below runs to this count and indexes the five-row table with it,
    // so a larger count would read past the table.
    ASSERT_EQ (BinaryData::namedResourceListSize, 5);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], embedded[i].resourceName) << "entry " << i;
        EXPECT_STREQ (BinaryData::originalFilenames[i], embedded[i].originalFilename) << "entry " << i;
    }
}

TEST (BinaryData, EachResourceHoldsItsSourceFileFollowedByOneZeroByte)
{
    const auto files = embeddedSourceFiles();
    ASSERT_EQ (files.size(), std::size (embedded));

    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (embedded[i].resourceName);
        const auto file = readFile (files[i]);

        ASSERT_FALSE (file.empty()) << files[i];
        // Keeps what follows the last slash. Without a slash, rfind gives npos, and npos + 1 wraps
        // to 0, so the whole path is compared.
        EXPECT_EQ (files[i].substr (files[i].rfind ('/') + 1), embedded[i].originalFilename);
        // Must stop the test on a mismatch, because memcmp then reads file.size() bytes from the
        // embedded array.
        ASSERT_EQ ((size_t) embedded[i].size, file.size());
        EXPECT_EQ (std::memcmp (embedded[i].data, file.data(), file.size()), 0);
        EXPECT_EQ (embedded[i].data[embedded[i].size], '\0');
    }
}

TEST (BinaryData, GetNamedResourceFindsEachResourceByItsName)
{
    for (const auto& resource : embedded)
    {
        int size = -1;
        // Compares addresses, not text: the lookup has to return the very array that BinaryData
        // exposes.
        EXPECT_EQ (BinaryData::getNamedResource (resource.resourceName, size), resource.data) << resource.resourceName;
        EXPECT_EQ (size, resource.size) << resource.resourceName;
    }
}

TEST (BinaryData, GetNamedResourceGivesNothingAndSizeZeroForAnyOtherName)
{
    const char* const others[] {
        "paper.jpg",
        "flora.png",
        "index.html",
        "index.js",
        "check_native_interop.js", // original file names
        "PAPER_JPG",
        "paper_jp",
        "paper_jpg ",
        "img/paper.jpg",
        "BinaryData",
        "",
    };

    for (const auto* name : others)
    {
        // A non-zero start value, set afresh for each name, shows that a failed lookup really
        // writes the zero.
        int size = 12345;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << '"' << name << '"';
        EXPECT_EQ (size, 0) << '"' << name << '"';
    }

    int size = 12345;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (BinaryData, GetNamedResourceSelectsByHashAlone)
{
    // "pa" and "qB" add the same amount to a base-31 string hash, so this
    // name hashes like "paper_jpg"; no string comparison follows the match.
    int size = 0;
    // With character codes, 31 * 112 + 97 for "pa" and 31 * 113 + 66 for "qB" both give 3569, and
    // the remaining seven characters are identical.
    EXPECT_EQ (BinaryData::getNamedResource ("qBper_jpg", size), BinaryData::paper_jpg);
    EXPECT_EQ (size, BinaryData::paper_jpgSize);
}

TEST (BinaryData, GetNamedResourceOriginalFilenameMapsResourceNamesOnly)
{
    for (const auto& resource : embedded)
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (resource.resourceName), resource.originalFilename);

    // "qBper_jpg" is refused here although getNamedResource accepts it, so a matching hash is not
    // enough for this lookup.
    for (const auto* other : { "flora.png", "paper.jpg", "FLORA_PNG", "qBper_jpg", "" })
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (other), nullptr) << '"' << other << '"';
}
} // namespace
