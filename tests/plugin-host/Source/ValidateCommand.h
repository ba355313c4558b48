// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Validation.h"

namespace plughost
{

/** The "validate" command: each bundle's checks run in a child process of
    their own (validateBundle there), so that this process can also judge
    what only shows from outside: a crash, JUCE's leak detector and
    assertions firing as the plug-in unloads, and processes left running.
    Returns the process exit code.
*/
int runValidateCommand (const juce::StringArray& bundles, const juce::StringArray& childOptions, double timeoutSeconds);

} // namespace plughost
