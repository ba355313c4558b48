// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PixelTools.h"
#include "PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace fernwell::editorwindow
{
/** Steps the editor's page through every factory preset with the page's own
    "next" button (the real native functions load each one) and records, for
    each name the display shows, the page's facts about how it is set. Writes
    preset-names.json (the factory names and the record) and names.txt
    (shell assignments: ready, window_id) when every factory name has been
    shown, or after a minute. */
class PresetNamesReporter : private juce::Timer
{
public:
    PresetNamesReporter (juce::Component& window, juce::AudioProcessorEditor& editor,
                         const FernwellAudioProcessor& processor, juce::File folder);
    ~PresetNamesReporter() override;

private:
    void timerCallback() override;
    void answerArrived (const juce::WebBrowserComponent::EvaluationResult& result);
    void finish (bool ready);

    juce::Component& window;
    juce::AudioProcessorEditor& editor;
    const juce::File folder;
    juce::StringArray factoryNames;

    juce::Array<juce::var> shown;
    juce::String lastName;
    bool questionPending = false, done = false;
    juce::String lastError;
    const juce::uint32 startTime = juce::Time::getMillisecondCounter();

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetNamesReporter)
};

/** The preset name is set in EB Garamond: its width is that of the same text
    in EB Garamond, and EB Garamond is really there (its width differs from
    the fallback's). `setting` is a page's presetNameSetting fact. */
void expectSetInEbGaramond (Checks& checks, const juce::var& setting, const juce::String& where);

/** Checks preset-names.json: every factory name was shown, on one line, set
    in EB Garamond. Returns the number of failed checks. */
int checkPresetNames (const juce::File& folder);
} // namespace fernwell::editorwindow
