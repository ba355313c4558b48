// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace fernwell::editorwindow
{
/** Compares <webkitState>.png, the real editor's window, with
    <chromiumState>.png, Chromium's picture of the same page with the native
    stand-in, both in the folder with the page's facts beside them (.json).
    Only the parts that show values are compared, each where its own engine
    laid it out: each knob's ring and value text, and the meter. The rings
    and the text of the knobs named in expectedToDiffer must differ and
    every other region must match, so a run with a knob moved on one side
    proves that the comparison sees it.
    Prints one line per check and returns the number of failed checks. */
int compareWithChromium (const juce::File& folder, const juce::String& webkitState,
                         const juce::String& chromiumState, const juce::StringArray& expectedToDiffer);

/** Checks, in webkit-defaults.png and webkit-wet-moved.png, that the WET
    knob's vine grew along its ring from the default value to the value the
    processor was given, and no further. Prints one line per check and
    returns the number of failed checks. */
int checkVineMoved (const juce::File& folder);
} // namespace fernwell::editorwindow
