// A test program, not part of what ships: it shows the real editor of a real
// processor in a window for the GUI tests, and checks the screenshots they
// take. See editor_window_test.sh for how the pieces fit.
//
//   fernwell_editor_window --show <folder> <preset>
//       loads the factory preset, pushes a loud block through the processor,
//       opens the editor in a window and reports the page into the folder
//       (window.txt when the page has settled, list.txt once its preset list
//       has been opened); runs until it is ended.
//   fernwell_editor_window --check-editor <folder>
//   fernwell_editor_window --check-standalone <screenshot.png>
//       check screenshots; the exit code is the number of failed checks.

#include "EditorWindowApp.h"
#include "ScreenshotChecks.h"

#include <iostream>

int main (int argc, char* argv[])
{
    const juce::String mode (argc > 1 ? argv[1] : "");

    if (mode == "--check-editor" && argc == 3)
        return fernwell::editorwindow::checkEditorScreenshots (juce::File (argv[2]));

    if (mode == "--check-standalone" && argc == 3)
        return fernwell::editorwindow::checkStandaloneScreenshot (juce::File (argv[2]));

    // JUCE's web view runs WebKit in a copy of this very program, started with
    // --juce-gtkwebkitfork-child; JUCEApplicationBase::main hands that over.
    if (mode != "--show" && mode != "--juce-gtkwebkitfork-child")
    {
        std::cerr << "usage: " << argv[0] << " --show <folder> <preset> | --check-editor <folder>"
                  << " | --check-standalone <screenshot.png>\n";
        return 2;
    }

    juce::JUCEApplicationBase::createInstance = &fernwell::editorwindow::createEditorWindowApp;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
