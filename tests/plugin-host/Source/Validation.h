// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

struct ValidationOptions
{
    juce::String bundlePath;
    bool withEditor = true;
    int editorCycles = 8;
    int instanceCount = 50;
    juce::File screenshot; // taken while the first editor is open, if set
};

/** Every host-side check of one bundle, in this process. Prints one line
    per check and returns the number of failed checks. Run it through
    runValidationChild so that a crash, a leak report or a leftover process
    is caught as well.
*/
int validateBundle (const ValidationOptions& options);

} // namespace plughost
