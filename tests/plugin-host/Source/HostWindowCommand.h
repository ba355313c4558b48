// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{
/** fernwell-plugin-host window PLUGIN FOLDER [--scale S]

    Opens the plug-in's editor in a host window as a DAW does (with the host's
    own scale given to the editor by setScaleFactor when --scale is there)
    and keeps it open for a test script, until FOLDER/done exists or three
    minutes have passed. The host's window takes the keyboard, as a DAW's
    does, and writes every key that reaches it to FOLDER/keys.txt, one line
    each ("key <code>"). Once the page shows and the window has the keyboard,
    FOLDER/window.txt gives, as shell assignments: ready (1, or 0 if either
    never happened), window_id, and
    the editor's place on the screen in device pixels (editor_x, editor_y,
    editor_width, editor_height). Once that is written, FOLDER/scale.txt (a
    number) gives the editor a new scale by setScaleFactor while it is open;
    the file is removed and FOLDER/window-rescaled.txt follows, as window.txt
    did. Exit code 0 unless the plug-in could not be loaded or opened. */
int runHostWindowCommand (const juce::StringArray& arguments);
} // namespace plughost
