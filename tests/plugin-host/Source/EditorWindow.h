// SPDX-License-Identifier: AGPL-3.0-or-later
// A desktop window around a plug-in's editor, as a host gives it one: the
// editor is shown where a host shows it, and stays the plug-in's to delete.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace plughost
{
class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor& editor)
        : juce::DocumentWindow (editor.getAudioProcessor()->getName(), juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&editor, true);
        setTopLeftPosition (20, 20);
        setVisible (true);
    }

    ~EditorWindow() override
    {
        // The editor goes back to the plug-in, which deletes it.
        clearContentComponent();
    }
};
} // namespace plughost
