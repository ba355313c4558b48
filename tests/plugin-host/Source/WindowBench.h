// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

/** The "windows" command, which bench/window-cost.py drives: loads N
    instances of a plug-in, runs them from an audio thread in real time
    (48 kHz, 512-frame blocks) and takes commands on standard input, one a
    line, each answered with one line that starts with "ok" or "error":

      open              opens the next editor (on instance count % N) in a
                        window of its own, tiled, and times it until painted
      close             closes every editor
      signal silence    the input is digital silence
      signal swing      the input is a 440 Hz tone whose level swings
                        from -48 to 0 dB and back every 5 s
      quit

    "Painted" is the first grab of the window's area that matches the
    picture it settles on (see PaintClock in WindowBench.cpp).
*/
int runWindowsCommand (const juce::StringArray& arguments);

/** The "watch-window" command: reads "PID EPOCH_MS" from standard input,
    waits for a top-level window of that process and prints how long after
    EPOCH_MS it was painted, as "open" does. For a program that opens its
    own window, such as the Standalone.
*/
int runWatchWindowCommand (const juce::StringArray& arguments);

} // namespace plughost
