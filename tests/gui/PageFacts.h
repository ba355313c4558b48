// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace fernwell::editorwindow
{
/** A script for the web view that answers, as a JSON string, what the page
    shows and where its parts are, in the view's CSS pixels. The browser
    side of the Chromium comparison (chromium-reference.js) asks
    Chromium for the same facts under the same names. */
extern const char* const pageFactsScript;

/** The editor's web view, once the editor has made it. */
juce::WebBrowserComponent* findWebView (juce::Component& editor);

/** Writes through a sibling file, so that a test script polling for the file
    never reads half of it. */
bool writeAtomically (const juce::File& file, const juce::String& text);

/** The native handle of the window's peer, as xdotool and import take it. */
juce::String windowIdOf (juce::Component& window);
} // namespace fernwell::editorwindow
