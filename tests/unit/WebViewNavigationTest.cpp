// SPDX-License-Identifier: AGPL-3.0-or-later
// Where the editor's web view may go: the page it was given, and nowhere
// else, however the move is asked for.

#include <gtest/gtest.h>

#include "WebViewNavigation.h"

namespace
{
using fernwell::webview::allowsNavigation;
using fernwell::webview::Navigation;

// The address handed to allowsNavigation as the page in each table row; the expected answers below
// hold for this value only.
const juce::String page = "juce://juce.backend/";

// One question put to allowsNavigation and the answer expected; the text in what serves only the
// failure message.
struct Case
{
    const char* what;
    const char* url;
    Navigation kind;
    bool allowed;
};

// Only the first two rows are allowed. Back, forward and reload are refused even for the page's
// own address, so the kind counts as well as the URL. The index.html, picture and query rows begin
// with the whole page address, so a plain prefix comparison would wrongly let them through.
const Case cases[] = {
    { "the page itself, as the editor loads it", "juce://juce.backend/", Navigation::load, true },
    { "a fragment of the page", "juce://juce.backend/#presets", Navigation::load, true },
    { "back to the blank page before it", "about:blank", Navigation::back, false },
    { "back to the page itself", "juce://juce.backend/", Navigation::back, false },
    { "forward to the page", "juce://juce.backend/", Navigation::forward, false },
    { "a reload of the page", "juce://juce.backend/", Navigation::reload, false },
    { "the blank page, loaded", "about:blank", Navigation::load, false },
    { "another site", "https://example.org/", Navigation::load, false },
    { "another document of the page's own origin", "juce://juce.backend/index.html", Navigation::load, false },
    { "one of the page's pictures as a document", "juce://juce.backend/img/flora.png", Navigation::load, false },
    { "the page's address with a query", "juce://juce.backend/?x=1", Navigation::load, false },
    { "the page's address as the prefix of another host", "juce://juce.backend.example/", Navigation::load, false },
    { "a dropped file", "file:///home/user/preset.json", Navigation::load, false },
    { "a dropped picture", "file:///tmp/flora.png", Navigation::load, false },
    { "a dropped link", "https://example.org/reverb", Navigation::load, false },
    { "a page written into the address", "data:text/html,<p>hello</p>", Navigation::load, false },
    { "a script address", "javascript:alert(1)", Navigation::load, false },
    { "an empty address", "", Navigation::load, false },
};

// Runs the whole table: EXPECT_EQ doesn't stop at a failure, so one run reports each wrong row.
TEST (WebViewNavigation, OnlyThePageItselfIsLoaded)
{
    for (const auto& c : cases)
        EXPECT_EQ (allowsNavigation (c.url, c.kind, page), c.allowed) << c.what << ": " << c.url;
}

// With no page given, an empty URL equals the empty page, so a bare equality test would allow it;
// the answer must still be no.
TEST (WebViewNavigation, NoPageGivenAllowsNothing)
{
    EXPECT_FALSE (allowsNavigation ("", Navigation::load, ""));
    EXPECT_FALSE (allowsNavigation ("juce://juce.backend/", Navigation::load, ""));
}

} // namespace
