// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace fernwell::editorwindow
{
/** Drives the editor of a processor at its defaults through two states for
    webkit_chromium_test.sh and reports each one once the page has come to
    rest in it:

    - webkit-defaults.json and defaults.txt once every knob shows the
      processor's default value and the needle rests;
    - then, once the script has photographed that (it creates the file
      defaults-taken), WET is set to 0.8 from the processor's side, as host
      automation would, and webkit-wet-moved.json and moved.txt follow once
      the page's WET vine has eased there.

    Once both are reported, wet.txt ("wet=<value>") follows WET's value in the
    processor, for a script that turns the knob with the mouse.

    The .txt files are shell assignments: ready, window_id, device_pixel_ratio
    (device pixels per CSS pixel), editor_width and editor_height (the
    editor's size in device pixels).
    Each .json file holds the page's facts and the processor's normalised
    values, for the checks that compare the screenshots. */
class DefaultsReporter : private juce::Timer
{
public:
    DefaultsReporter (juce::Component& window, juce::AudioProcessorEditor& editor,
                      FernwellAudioProcessor& processor, juce::File folder);
    ~DefaultsReporter() override;

    static constexpr float movedWet = 0.8f;

private:
    enum class Stage
    {
        waitingForDefaults,
        waitingForScreenshot,
        waitingForMove,
        done
    };

    void timerCallback() override;
    void answerArrived (const juce::WebBrowserComponent::EvaluationResult& result);
    bool pageShowsProcessor() const;
    void finish (const juce::String& state, const juce::String& signalFile, bool ready);
    void reportWet();
    static double deviceScaleOf (juce::Component&);

    juce::Component& window;
    juce::AudioProcessorEditor& editor;
    FernwellAudioProcessor& processor;
    const juce::File folder;

    Stage stage = Stage::waitingForDefaults;
    bool questionPending = false;
    juce::var facts, previousFacts;
    juce::String lastError;
    float reportedWet = -1.0f;
    juce::uint32 stageStart = juce::Time::getMillisecondCounter(), settledSince = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DefaultsReporter)
};
} // namespace fernwell::editorwindow
