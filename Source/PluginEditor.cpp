// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginEditor.h"

#include "PresetFunctions.h"
#include "ResourceProvider.h"
#include "WebViewNavigation.h"

namespace functions = fernwell::presetFunctions;

// Shows the plug-in's interface as a web page and connects it to the processor: relays carry
// parameter values between page and editor, attachments tie those relays to the parameters, and
// native functions let the page call the preset code. This table of member pointers lets the float
// parameters share one loop at each stage, while TYPE, a choice, is handled separately with combo
// box classes. The stages have a fixed order: relays in the constructor, then the web view built
// from their options once a window exists, then attachments, then the page load. A timer sends the
// output level to the page.
const FernwellAudioProcessorEditor::SliderMemberTable& FernwellAudioProcessorEditor::sliderMembers()
{
    namespace ids = fernwell::parameterIDs;
    using Editor = FernwellAudioProcessorEditor;

    // clang-format off
    static const SliderMemberTable members {{
        { ids::character, &Editor::characterRelay, &Editor::characterAttachment },
        { ids::wet,       &Editor::wetRelay,       &Editor::wetAttachment },
        { ids::dry,       &Editor::dryRelay,       &Editor::dryAttachment },
        { ids::decay,     &Editor::decayRelay,     &Editor::decayAttachment },
        { ids::size,      &Editor::sizeRelay,      &Editor::sizeAttachment },
        { ids::lpFreq,    &Editor::lpFreqRelay,    &Editor::lpFreqAttachment },
        { ids::lpOn,      &Editor::lpOnRelay,      &Editor::lpOnAttachment },
    }};
    // clang-format on

    return members;
}

FernwellAudioProcessorEditor::FernwellAudioProcessorEditor (FernwellAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p)
{
    // The relays must exist before createWebViewOptions, which dereferences them.
    typeRelay = std::make_unique<juce::WebComboBoxRelay> (fernwell::parameterIDs::type);

    for (const auto& slider : sliderMembers())
        this->*slider.relay = std::make_unique<juce::WebSliderRelay> (slider.parameterID);

    // This calls resized() while there is still no web view.
    setSize (500, 350);
    // About 30 level updates a second; ticks before the web view exists do nothing.
    startTimer (33);
}

FernwellAudioProcessorEditor::~FernwellAudioProcessorEditor()
{
    // Stopped first, so that no tick can reach members already being destroyed.
    stopTimer();
}

void FernwellAudioProcessorEditor::paint (juce::Graphics&)
{
}

void FernwellAudioProcessorEditor::resized()
{
    // Sizes set before the web view exists are not lost, since createWebView calls this again at
    // its end.
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());
}

void FernwellAudioProcessorEditor::parentHierarchyChanged()
{
    // The hierarchy can change several times, and at first without a native window. The view is
    // created at the first change that finds a peer, and the null check keeps later ones from
    // building a second.
    if (webView == nullptr && getPeer() != nullptr)
        createWebView();
}

void FernwellAudioProcessorEditor::createWebView()
{
    webView = std::make_unique<fernwell::webview::PageOnlyWebView> (createWebViewOptions());

    auto& apvts = processorRef.apvts;
    // getParameter returns null for an unknown ID and is dereferenced here, so the processor must
    // have a parameter for TYPE and for the IDs in the slider table. The null last argument means
    // that changes from the page go through no undo manager.
    typeAttachment = std::make_unique<juce::WebComboBoxParameterAttachment> (*apvts.getParameter (fernwell::parameterIDs::type),
                                                                             *typeRelay, nullptr);

    for (const auto& slider : sliderMembers())
        this->*slider.attachment = std::make_unique<juce::WebSliderParameterAttachment> (*apvts.getParameter (slider.parameterID),
                                                                                         *(this->*slider.relay), nullptr);

    addAndMakeVisible (*webView);
    // The page is loaded after the attachments are made, so the relays are already tied to their
    // parameters when its scripts start asking for values.
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    resized();
}

juce::WebBrowserComponent::Options FernwellAudioProcessorEditor::createWebViewOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    // The back end and WebView2 settings only concern Windows; elsewhere the
    // system's WebKit is used whatever they say.
    auto options = Options {}
                       .withBackend (Options::Backend::webview2)
                       .withWinWebView2Options (Options::WinWebView2 {}
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                       .withNativeIntegrationEnabled()
                       .withResourceProvider (fernwell::getWebUIResource)
                       .withOptionsFrom (*typeRelay);

    // withOptionsFrom returns a changed copy, so the result has to be assigned back or the relay
    // would be left out of the page's bridge.
    for (const auto& slider : sliderMembers())
        options = options.withOptionsFrom (*(this->*slider.relay));

    // The page calls these by name, so the strings must match its scripts. A call from the page is
    // answered through complete, which hands the result back to the waiting script. The lambdas
    // capture this, so the web view must not outlive the editor.
    return options
        .withNativeFunction ("savePreset", [this] (const auto& args, auto complete) {
            complete (functions::savePreset (presetManager(), args));
        })
        .withNativeFunction ("loadPreset", [this] (const auto& args, auto complete) {
            complete (functions::loadPreset (presetManager(), args));
        })
        .withNativeFunction ("getPresetList", [this] (const auto&, auto complete) {
            complete (functions::getPresetList (presetManager()));
        })
        .withNativeFunction ("getCurrentPreset", [this] (const auto&, auto complete) {
            complete (functions::getCurrentPreset (presetManager()));
        })
        .withNativeFunction ("selectNextPreset", [this] (const auto&, auto complete) {
            complete (functions::selectNextPreset (presetManager()));
        })
        .withNativeFunction ("selectPreviousPreset", [this] (const auto&, auto complete) {
            complete (functions::selectPreviousPreset (presetManager()));
        })
        .withNativeFunction ("deletePreset", [this] (const auto& args, auto complete) {
            complete (functions::deletePreset (presetManager(), args));
        })
        .withNativeFunction ("isFactoryPreset", [this] (const auto& args, auto complete) {
            complete (functions::isFactoryPreset (presetManager(), args));
        })
        .withNativeFunction ("savePresetWithDialog", [this] (const auto&, auto complete) {
            // The completion is moved into the dialog call instead of being invoked here, so the
            // page's answer can wait until the user has chosen a file. Both dialogs use the same
            // fileChooser member.
            functions::openSaveDialog (fileChooser, presetManager(), std::move (complete));
        })
        .withNativeFunction ("loadPresetFromFile", [this] (const auto&, auto complete) {
            functions::openLoadDialog (fileChooser, presetManager(), std::move (complete));
        });
}

void FernwellAudioProcessorEditor::timerCallback()
{
    // The level is sent only while the browser is visible; skipped values are not queued, as the
    // next tick reads a current one.
    if (webView != nullptr)
        webView->emitEventIfBrowserIsVisible ("outputLevel", juce::var ((double) processorRef.outputLevelDb.load()));
}
