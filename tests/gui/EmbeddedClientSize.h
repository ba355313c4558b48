// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace fernwell::editorwindow
{
/** A JUCE host embeds an LV2 plug-in's window in an XEmbedComponent that
    takes its size from its client: the plug-in makes its window inside the
    component's host window, on an X connection of its own, and sizes it at
    its own pace. However the plug-in's resize and the host's reading of the
    window's creation fall, the host window must end up the client's size;
    a host window left at 1 x 1 shows nothing of the plug-in at all. Needs an
    X display; returns the number of failed checks. */
int checkEmbeddedClientSize();
} // namespace fernwell::editorwindow
