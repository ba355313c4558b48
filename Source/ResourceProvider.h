// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

namespace fernwell
{
/** Answers the editor's web view for a request to the resource provider's root.

    The page, its two pictures and JUCE's bridge library are compiled into the
    plug-in (BinaryData) and served under fixed paths; the path is matched
    exactly, as the web view hands it over (with its leading slash, "/" for the
    root). Every answer is a fresh copy of the whole resource. An unknown path
    gets nothing and one "Resource not found: " line on standard error.

    Keeps no state and reads only constant data, so it is safe on any thread.
*/
std::optional<juce::WebBrowserComponent::Resource> getWebUIResource (const juce::String& path);
} // namespace fernwell
