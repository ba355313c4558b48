// SPDX-License-Identifier: AGPL-3.0-or-later
// The web view hands the resource provider the path of every request the page
// makes, and a page can be made to request anything. Whatever the path, the
// provider answers exactly the six served paths, each with the whole resource
// and its MIME type, and nothing else; BinaryData's lookups by name answer
// only with one of the five embedded arrays, whole.

#include "FuzzSupport.h"
#include "ResourceProvider.h"

#include <BinaryData.h>

#include <cstring>
#include <string>

namespace
{
struct Served
{
    const char* path;
    const char* data;
    int size;
    const char* mimeType;
};

// clang-format off
const Served served[] {
    { "/",                                BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
    { "/index.html",                      BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
    { "/js/juce/index.js",                BinaryData::index_js,                BinaryData::index_jsSize,                "text/javascript" },
    { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "text/javascript" },
    { "/img/paper.jpg",                   BinaryData::paper_jpg,               BinaryData::paper_jpgSize,               "image/jpeg" },
    { "/img/flora.png",                   BinaryData::flora_png,               BinaryData::flora_pngSize,               "image/png" },
};
// clang-format on

void checkProvider (const juce::String& path)
{
    const auto answer = fernwell::getWebUIResource (path);
    const Served* expected = nullptr;

    for (const auto& entry : served)
        if (path == entry.path)
            expected = &entry;

    if (expected == nullptr)
    {
        FUZZ_CHECK (! answer.has_value(), "served the unknown path \"" + path + "\"");
        return;
    }

    FUZZ_CHECK (answer.has_value(), "nothing for \"" + path + "\"");
    FUZZ_CHECK (answer->mimeType == expected->mimeType, "\"" + path + "\" served as " + answer->mimeType);
    FUZZ_CHECK (answer->data.size() == (size_t) expected->size
                    && std::memcmp (answer->data.data(), expected->data, answer->data.size()) == 0,
                "\"" + path + "\" served other bytes");
}

void checkNamedLookups (const std::string& name)
{
    int size = -1;
    const char* data = BinaryData::getNamedResource (name.c_str(), size);
    const char* original = BinaryData::getNamedResourceOriginalFilename (name.c_str());

    if (data == nullptr)
        FUZZ_CHECK (size == 0, "no resource for \"" + juce::String (name) + "\" but the size " + juce::String (size));

    bool matchedArray = data == nullptr;
    int exactIndex = -1;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        int listedSize = 0;
        const char* listed = BinaryData::getNamedResource (BinaryData::namedResourceList[i], listedSize);
        matchedArray = matchedArray || (data == listed && size == listedSize);

        if (name == BinaryData::namedResourceList[i])
            exactIndex = i;
    }

    FUZZ_CHECK (matchedArray, "\"" + juce::String (name) + "\" gave a pointer and size that belong to no resource");

    if (exactIndex < 0)
    {
        FUZZ_CHECK (original == nullptr, "an original file name for \"" + juce::String (name) + "\"");
    }
    else
    {
        FUZZ_CHECK (data != nullptr, "nothing for the resource name \"" + juce::String (name) + "\"");
        FUZZ_CHECK (original != nullptr && std::strcmp (original, BinaryData::originalFilenames[exactIndex]) == 0,
                    "wrong original file name for \"" + juce::String (name) + "\"");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fernwell::fuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    checkProvider (fernwell::fuzz::textFromBytes (data, size));

    // The C lookups read up to the first zero byte, as a C string would end.
    const auto* text = reinterpret_cast<const char*> (data);
    checkNamedLookups (std::string (text, strnlen (text, size)));
    return 0;
}
