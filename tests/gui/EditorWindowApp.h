// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace fernwell::editorwindow
{
/** Creates the application that shows the real editor in a window; see Main.cpp. */
juce::JUCEApplicationBase* createEditorWindowApp();
} // namespace fernwell::editorwindow
