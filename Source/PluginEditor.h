// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <array>

/** The plug-in window: one web view showing the embedded page, which reaches
    the plug-in through eight parameter relays, ten preset functions and the
    "outputLevel" event.

    The relays exist from construction, but the web view, and with it the
    attachments and the page, only once the editor is on screen: hosts and
    build tools (JUCE's LV2 manifest generator among them) create editors
    without a display, and a web view cannot be made there. Until then
    resized() and the timer have nothing to drive.

    The members' order is their construction order and matters: the web view's
    options refer to the relays, and the attachments to the relays and the
    parameters, so relays come first, then the web view, then the attachments;
    the file chooser goes first on destruction, so that a dialog still open
    never completes into a half-destroyed editor.
*/
class FernwellAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    explicit FernwellAudioProcessorEditor (FernwellAudioProcessor&);
    ~FernwellAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    void timerCallback() override;

    /** A slider parameter's ID with the relay and the attachment that bind
        it to the page. */
    struct SliderMembers
    {
        const char* parameterID;
        std::unique_ptr<juce::WebSliderRelay> FernwellAudioProcessorEditor::*relay;
        std::unique_ptr<juce::WebSliderParameterAttachment> FernwellAudioProcessorEditor::*attachment;
    };

    /** Every parameter but TYPE, in the members' (and the page's) order. */
    using SliderMemberTable = std::array<SliderMembers, fernwell::parameters::numParameters - 1>;
    static const SliderMemberTable& sliderMembers();

    void createWebView();
    juce::WebBrowserComponent::Options createWebViewOptions();
    BrisquelPresetManager& presetManager() const noexcept { return processorRef.presetManager; }

    FernwellAudioProcessor& processorRef;

    std::unique_ptr<juce::WebComboBoxRelay> typeRelay;
    std::unique_ptr<juce::WebSliderRelay> characterRelay;
    std::unique_ptr<juce::WebSliderRelay> wetRelay;
    std::unique_ptr<juce::WebSliderRelay> dryRelay;
    std::unique_ptr<juce::WebSliderRelay> decayRelay;
    std::unique_ptr<juce::WebSliderRelay> sizeRelay;
    std::unique_ptr<juce::WebSliderRelay> lpFreqRelay;
    std::unique_ptr<juce::WebSliderRelay> lpOnRelay;

    std::unique_ptr<juce::WebBrowserComponent> webView;

    std::unique_ptr<juce::WebComboBoxParameterAttachment> typeAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> characterAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> wetAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> dryAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> decayAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> sizeAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> lpFreqAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> lpOnAttachment;

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FernwellAudioProcessorEditor)
};
