// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace plughost
{

/** Xlib's default error handler ends the process on any protocol error, and
    JUCE installs its forgiving one only in its own applications, not in a
    program that merely initialises JUCE. On an X server without a window
    manager (Xvfb) JUCE asks for window-manager properties that do not exist,
    so a host must handle those errors as JUCE's applications do: report and
    go on. Also enables Xlib's thread support, which must come before any
    other Xlib call; the plug-in's own copy of JUCE relies on the host for it.
*/
void installXErrorHandling();

} // namespace plughost
