// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ResourceProvider.h"

#include <BinaryData.h>

namespace fernwell
{
std::optional<juce::WebBrowserComponent::Resource> getWebUIResource (const juce::String& path)
{
    struct ServedResource
    {
        const char* path;
        const char* data;
        int size;
        const char* mimeType;
    };

    // Matched in this order, exactly and case-sensitively: the page's own
    // relative references arrive in precisely these forms, so anything else is
    // a request the page does not make.
    // clang-format off
    const ServedResource served[] {
        { "/",                                BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
        { "/index.html",                      BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
        { "/js/juce/index.js",                BinaryData::index_js,                BinaryData::index_jsSize,                "text/javascript" },
        { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "text/javascript" },
        { "/img/paper.jpg",                   BinaryData::paper_jpg,               BinaryData::paper_jpgSize,               "image/jpeg" },
        { "/img/flora.png",                   BinaryData::flora_png,               BinaryData::flora_pngSize,               "image/png" },
    };
    // clang-format on

    for (const auto& resource : served)
    {
        if (path == resource.path)
        {
            const auto* first = reinterpret_cast<const std::byte*> (resource.data);
            return juce::WebBrowserComponent::Resource { std::vector<std::byte> (first, first + resource.size),
                                                         juce::String (resource.mimeType) };
        }
    }

    // On Linux this is std::cerr followed by std::endl, which flushes.
    juce::Logger::outputDebugString ("Resource not found: " + path);
    return std::nullopt;
}
} // namespace fernwell
