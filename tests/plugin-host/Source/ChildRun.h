// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

struct ChildOutcome
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;            // when it exited
    int signal = 0;               // when a signal ended it
    juce::String output;          // standard output and error, interleaved
    juce::StringArray leftBehind; // processes of its group still running after it ended (then killed)
};

/** Runs this program again with the given arguments, in a process group of
    its own and with HOME and XDG_DATA_HOME pointing into 'home', echoing its
    output as it arrives. Whatever the child leaves running in its group is
    reported and killed, so that nothing outlives the run.
*/
ChildOutcome runSelfInOwnGroup (const juce::StringArray& arguments, const juce::File& home, double timeoutSeconds);

} // namespace plughost
