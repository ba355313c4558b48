// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebViewNavigation.h"

namespace fernwell::webview
{
bool allowsNavigation (const juce::String& url, Navigation kind, const juce::String& pageAddress)
{
    if (kind != Navigation::load || pageAddress.isEmpty())
        return false;

    // A fragment stays in the same document; a query or a path after the
    // page's address is another document.
    return url == pageAddress || (url.startsWith (pageAddress) && url[pageAddress.length()] == '#');
}

bool PageOnlyWebView::pageAboutToLoad (const juce::String& newURL)
{
    return allowsNavigation (newURL, Navigation::load, getResourceProviderRoot());
}
} // namespace fernwell::webview
