// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace plughost
{

/** What /proc tells about this process: its memory, the files it has mapped
    and the processes it left behind.
*/
namespace ProcessProbe
{
/** Resident memory of this process, in kibibytes (VmRSS). */
juce::int64 residentKiB();

/** Every distinct file mapped into this process. */
juce::StringArray mappedFiles();

/** Processes other than this one in the given process group, each as its
    id, a space and its command line.
*/
juce::StringArray processesInGroup (pid_t group);

/** processesInGroup for this process's own group. The validator puts
    itself in a group of its own, so these are exactly the processes that
    the plug-in started: WebKit's helper, which JUCE forks and marks
    "--juce-gtkwebkitfork-child", and the web processes that it starts.
*/
juce::StringArray otherProcessesInGroup();

/** What each open file descriptor of this process refers to
    ("pipe:[1234]", a path, "socket:[...]"), one entry per descriptor. */
juce::StringArray openFileDescriptors();

/** The number of threads this process runs. */
int numThreads();

/** CPU time of the whole process (all threads), in seconds. */
double processCpuSeconds();
} // namespace ProcessProbe

} // namespace plughost
