// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

/** The "bench" command: pushes a long stereo signal through one plug-in in
    fixed blocks and prints the process CPU time it took and the real-time
    factor (seconds of audio per CPU second). Arguments after the plug-in
    are ID=value settings (value in the plug-in's own units or choice name,
    or "norm:0.7" for a normalised value), --input FILE, --seconds S,
    --block N, and --span FROM:TO (seconds; repeatable) to have the CPU time
    of a stretch reported on its own. Returns the process exit code.
*/
int runBenchCommand (const juce::StringArray& arguments);

/** The "list" command: the plug-in's parameters as a host sees them. */
int runListCommand (const juce::String& plugin);

} // namespace plughost
