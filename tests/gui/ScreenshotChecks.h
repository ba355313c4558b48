// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace fernwell::editorwindow
{
/** Checks the two screenshots of the editor window in the folder against
    what the page reported (page.json, page-list.json). Prints one line per
    check and returns the number of failed checks. */
int checkEditorScreenshots (const juce::File& folder);

/** Checks that a screenshot of the Standalone's window shows the page, with
    the knobs' value rings, rather than an empty view. Prints one line per
    check and returns the number of failed checks. */
int checkStandaloneScreenshot (const juce::File& screenshot);
} // namespace fernwell::editorwindow
