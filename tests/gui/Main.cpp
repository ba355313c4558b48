// SPDX-License-Identifier: AGPL-3.0-or-later
// A test program, not part of what ships: it shows the real editor of a real
// processor in a window for the GUI tests, and checks the screenshots they
// take. See editor_window_test.sh for how the pieces fit.
//
//   fernwell_editor_window --show <folder> <preset>
//       loads the factory preset, pushes a loud block through the processor,
//       opens the editor in a window and reports the page into the folder
//       (window.txt when the page has settled, list.txt once its preset list
//       has been opened); runs until it is ended.
//   fernwell_editor_window --show-defaults <folder>
//       opens the editor of a processor at its defaults, reports the page at
//       rest, then moves WET from the processor's side and reports again
//       (see DefaultsReporter.h); runs until it is ended.
//   fernwell_editor_window --show-preset-names <folder>
//       opens the editor of a processor at its defaults and steps its page
//       through every factory preset (see PresetNames.h); runs until it is ended.
//   fernwell_editor_window --check-editor <folder>
//   fernwell_editor_window --check-standalone <screenshot.png>
//   fernwell_editor_window --compare <folder> <webkit state> <chromium state> [knob IDs that must differ]
//   fernwell_editor_window --check-vine-moved <folder>
//   fernwell_editor_window --check-preset-names <folder>
//       check screenshots and what the page reported; the exit code is the
//       number of failed checks.
//   fernwell_editor_window --check-idle-window
//       shows a plain JUCE window and checks that it costs no wake-ups while
//       idle and still paints and ticks when asked (see IdleWindow.h).
//   fernwell_editor_window --check-embedded-client-size
//       embeds a window made on another X connection in an XEmbedComponent
//       that takes its client's size, as JUCE's LV2 host does, and checks
//       the sizes (see EmbeddedClientSize.h).

#include "ChromiumComparison.h"
#include "EditorWindowApp.h"
#include "EmbeddedClientSize.h"
#include "IdleWindow.h"
#include "PresetNames.h"
#include "ScreenshotChecks.h"

#include <iostream>

int main (int argc, char* argv[])
{
    const juce::String mode (argc > 1 ? argv[1] : "");

    if (mode == "--check-editor" && argc == 3)
        return fernwell::editorwindow::checkEditorScreenshots (juce::File (argv[2]));

    if (mode == "--check-standalone" && argc == 3)
        return fernwell::editorwindow::checkStandaloneScreenshot (juce::File (argv[2]));

    if (mode == "--compare" && argc >= 5)
    {
        juce::StringArray mustDiffer;

        for (int i = 5; i < argc; ++i)
            mustDiffer.add (argv[i]);

        return fernwell::editorwindow::compareWithChromium (juce::File (argv[2]), argv[3], argv[4], mustDiffer);
    }

    if (mode == "--check-vine-moved" && argc == 3)
        return fernwell::editorwindow::checkVineMoved (juce::File (argv[2]));

    if (mode == "--check-preset-names" && argc == 3)
        return fernwell::editorwindow::checkPresetNames (juce::File (argv[2]));

    if (mode == "--check-idle-window" && argc == 2)
        return fernwell::editorwindow::checkIdleWindow();

    if (mode == "--check-embedded-client-size" && argc == 2)
        return fernwell::editorwindow::checkEmbeddedClientSize();

    // JUCE's web view runs WebKit in a copy of this very program, started with
    // --juce-gtkwebkitfork-child; JUCEApplicationBase::main hands that over.
    if (mode != "--show" && mode != "--show-defaults" && mode != "--show-preset-names" && mode != "--juce-gtkwebkitfork-child")
    {
        std::cerr << "usage: " << argv[0] << " --show <folder> <preset> | --show-defaults <folder> | --show-preset-names <folder>"
                  << " | --check-editor <folder> | --check-standalone <screenshot.png>"
                  << " | --compare <folder> <webkit state> <chromium state> [knob IDs]"
                  << " | --check-vine-moved <folder> | --check-preset-names <folder> | --check-idle-window"
                  << " | --check-embedded-client-size\n";
        return 2;
    }

    juce::JUCEApplicationBase::createInstance = &fernwell::editorwindow::createEditorWindowApp;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
