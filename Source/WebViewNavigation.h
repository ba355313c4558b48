// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace fernwell::webview
{
/** How the web view would move to an address: a load (the editor's own
    goToURL, a link, a dropped file or link, a script), a step through its
    history, or a reload. */
enum class Navigation
{
    load,
    back,
    forward,
    reload
};

/** Whether the editor's web view may go where it is asked to: only a load of
    the page it was given, with or without a fragment. Anything else would
    replace the page with another document, or with the same page started
    afresh, cut off from the state the editor gave it.

    Linux's web view keeps history and reloads to the program's own calls
    (goBack, goForward, refresh) before they reach here, and the editor makes
    none of them, so only loads arrive; the other kinds are the same rule
    spelled out for every platform. */
bool allowsNavigation (const juce::String& url, Navigation kind, const juce::String& pageAddress);

/** The editor's web view: the page it was given and nothing else. */
class PageOnlyWebView : public juce::WebBrowserComponent
{
public:
    using juce::WebBrowserComponent::WebBrowserComponent;

    bool pageAboutToLoad (const juce::String& newURL) override;
};
} // namespace fernwell::webview
