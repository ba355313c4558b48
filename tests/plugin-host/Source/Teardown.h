// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

struct TeardownOptions
{
    juce::String bundlePath;
    int cycles = 2;
    double lingerSeconds = 15.0; // the host lives on this long after each free
    double pageSeconds = 60.0;   // longest wait for the page to show
};

/** A DAW's life around a plug-in: load it, open its editor until the page
    shows, close the editor, free the instance, and keep running with the
    message loop turning, as a host does after a plug-in was removed; then the
    same again. Freeing the last instance tears down the plug-in's copy of
    JUCE and unloads its binary, so whatever it left behind (threads in
    libraries it closed, timers, the web view's helper) gets its chance to
    crash the host. Returns 0 when every cycle went through. Runs in the child
    process that runTeardownCommand starts.
*/
int runTeardownCycles (const TeardownOptions& options);

/** Runs runTeardownCycles for each bundle at the same time, each in a child
    process of its own, and fails a child that crashed, failed a check, timed
    out or left a process behind.
*/
int runTeardownCommand (const juce::StringArray& bundles, const juce::StringArray& childOptions, double timeoutSeconds);

} // namespace plughost
