// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace fernwell::editorwindow
{
/** A plain JUCE window, the kind every editor sits in, must cost nothing
    while nothing changes: once it has painted, this program's threads wake
    fewer than 60 times in two idle seconds (JUCE's timer thread alone wakes
    ten times a second; a window ticking at the display's rate adds hundreds). It must still paint each
    repaint asked of it after being idle, and a vertical blank listener
    attached to the idle window must be called. Needs an X display; returns
    the number of failed checks. */
int checkIdleWindow();
} // namespace fernwell::editorwindow
