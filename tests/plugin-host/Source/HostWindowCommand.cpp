// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HostWindowCommand.h"

#include "PluginLoader.h"
#include "ScreenColours.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
// Xlib's event type of that name would hide juce::KeyPress.
#undef KeyPress

#include <cstdio>

namespace plughost
{
namespace
{
// What the host's own window does with the keyboard: it takes it when it
// opens, as a DAW's main window has it, and records what reaches it. The
// editor sits inside it.
class HostPanel : public juce::Component
{
public:
    HostPanel (juce::AudioProcessorEditor& editorToHost, juce::File keysFileToUse)
        : editor (editorToHost), keysFile (std::move (keysFileToUse))
    {
        setWantsKeyboardFocus (true);
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        keysFile.replaceWithText ({});
    }

    ~HostPanel() override
    {
        removeChildComponent (&editor);
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == &editor)
            setSize (editor.getWidth(), editor.getHeight());
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        keysFile.appendText ("key " + juce::String (key.getKeyCode()) + "\n", false, false, "\n");
        return true;
    }

private:
    juce::AudioProcessorEditor& editor;
    juce::File keysFile;
};

bool writeAtomically (const juce::File& file, const juce::String& text)
{
    const auto pending = file.getSiblingFile (file.getFileName() + ".tmp");
    return pending.replaceWithText (text, false, false, "\n") && pending.moveFileTo (file);
}
} // namespace

int runHostWindowCommand (const juce::StringArray& arguments)
{
    if (arguments.size() != 2 && ! (arguments.size() == 4 && arguments[2] == "--scale"))
    {
        std::fputs ("usage: fernwell-plugin-host window PLUGIN FOLDER [--scale S]\n", stderr);
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);
    const auto scale = arguments.size() == 4 ? (float) arguments[3].getDoubleValue() : 1.0f;
    folder.createDirectory();

    PluginLoader loader;
    juce::PluginDescription description;
    juce::String error;

    if (! loader.describe (arguments[0], description, error))
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    auto plugin = loader.create (description, 48000.0, 512, error);

    if (plugin == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    plugin->prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

    if (editor == nullptr)
    {
        std::fputs ("the plug-in has no editor\n", stderr);
        return 1;
    }

    // As a DAW does when its display is scaled: before the window opens.
    if (arguments.size() == 4)
        editor->setScaleFactor (scale);

    {
        HostPanel panel (*editor, folder.getChildFile ("keys.txt"));
        juce::DocumentWindow window (description.name, juce::Colours::black, 0);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (&panel, true);
        window.setTopLeftPosition (20, 20);
        window.setVisible (true);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto elapsed = [&] { return (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0; };
        auto reported = false, focusTaken = false;
        auto reportFile = folder.getChildFile ("window.txt");

        while (elapsed() < 180.0 && ! folder.getChildFile ("done").exists())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            // Until the window has it: X gives the focus only to a window
            // that is mapped, which a busy server does some time after
            // setVisible. Never again once it had it, so that whatever takes
            // it away later is seen.
            if (! focusTaken && window.isShowing())
            {
                panel.grabKeyboardFocus();
                auto* windowPeer = window.getPeer();
                focusTaken = panel.hasKeyboardFocus (false) && windowPeer != nullptr && windowPeer->isFocused();
            }

            // A new scale from the host while the window is open, as a DAW
            // gives one when its window moves to another monitor.
            if (const auto rescale = folder.getChildFile ("scale.txt"); reported && rescale.existsAsFile())
            {
                const auto newScale = (float) rescale.loadFileAsString().getDoubleValue();
                rescale.deleteFile();

                if (newScale > 0.0f)
                {
                    editor->setScaleFactor (newScale);
                    reportFile = folder.getChildFile ("window-rescaled.txt");
                    reported = false;
                }
            }

            if (reported)
                continue;

            // The page is drawn in the web view's own process: the host sees
            // it only on the screen, as thousands of colours of paper.
            auto* peer = editor->getPeer();
            const auto area = peer != nullptr ? peer->localToGlobal (peer->getComponent().getLocalArea (editor.get(), editor->getLocalBounds()).toFloat()).toNearestInt()
                                              : juce::Rectangle<int>();
            const auto platformScale = peer != nullptr ? peer->getPlatformScaleFactor() : 1.0;
            const auto device = (area.toDouble() * platformScale).toNearestInt();
            const auto colours = distinctColoursOnScreen (device);
            const auto shown = focusTaken && colours >= 1000;

            if (shown || elapsed() > 90.0)
            {
                // A moment for the page to settle after its first paint.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (shown ? 1500 : 0);
                writeAtomically (reportFile,
                                 "ready=" + juce::String (shown ? 1 : 0) + "\n"
                                     + "window_id=" + juce::String ((juce::pointer_sized_uint) window.getPeer()->getNativeHandle()) + "\n"
                                     + "editor_x=" + juce::String (device.getX()) + "\n"
                                     + "editor_y=" + juce::String (device.getY()) + "\n"
                                     + "editor_width=" + juce::String (device.getWidth()) + "\n"
                                     + "editor_height=" + juce::String (device.getHeight()) + "\n"
                                     // Why a window that never showed the page did not.
                                     + "focus_taken=" + juce::String (focusTaken ? 1 : 0) + "\n"
                                     + "colours=" + juce::String (colours) + "\n");
                reported = true;
            }
        }

        window.clearContentComponent();
    }

    editor.reset();
    plugin->releaseResources();
    plugin.reset();
    return 0;
}
} // namespace plughost
