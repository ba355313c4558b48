// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace plughost
{

class CheckReport;

struct EditorCheckOptions
{
    int cycles = 8;
    double secondsOpen = 2.0;
    juce::File screenshot;
};

/** Opens the plug-in's editor in a window, runs the message loop for a while
    and closes it again, as often as asked, the way a user clicking a DAW's
    plug-in button does. Checks that each editor opens, that its web view's
    helper process starts, that none of those processes outlives its editor,
    and that resident memory stops growing.
*/
void checkEditorCycles (juce::AudioPluginInstance& plugin, CheckReport& report, const EditorCheckOptions& options);

} // namespace plughost
