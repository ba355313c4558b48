/*
 * Connects the embedded page to the processor along three paths. Parameter values travel between
 * parameter and page through an attachment and a relay, in both directions. Preset requests arrive
 * as native function calls, which run a helper on the processor's preset manager and answer
 * through a completion callback. The output level goes one way, from an atomic in the processor to
 * an event that the timer sends.
 */
#include "PluginEditor.h"

#include "PresetFunctions.h"
#include "ResourceProvider.h"

namespace functions = fernwell::presetFunctions;

FernwellAudioProcessorEditor::FernwellAudioProcessorEditor (FernwellAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p)
{
    // Each relay's name is the key the page's script must use to reach it; here it equals the ID
    // of the parameter that createWebView() attaches to it.
    typeRelay      = std::make_unique<juce::WebComboBoxRelay> ("TYPE");
    characterRelay = std::make_unique<juce::WebSliderRelay> ("CHARACTER");
    wetRelay       = std::make_unique<juce::WebSliderRelay> ("WET");
    dryRelay       = std::make_unique<juce::WebSliderRelay> ("DRY");
    decayRelay     = std::make_unique<juce::WebSliderRelay> ("DECAY");
    sizeRelay      = std::make_unique<juce::WebSliderRelay> ("SIZE");
    lpFreqRelay    = std::make_unique<juce::WebSliderRelay> ("LPFREQ");
    lpOnRelay      = std::make_unique<juce::WebSliderRelay> ("LPON");

    // This calls resized() at once, while webView is still null, hence the check there.
    setSize (500, 350);
    // An interval of 33 ms gives about 30 level events a second.
    startTimer (33);
}

FernwellAudioProcessorEditor::~FernwellAudioProcessorEditor()
{
    // The Timer base class would stop itself only after the members are gone.
    stopTimer();
}

void FernwellAudioProcessorEditor::paint (juce::Graphics&)
{
}

void FernwellAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());
}

void FernwellAudioProcessorEditor::parentHierarchyChanged()
{
    // The hierarchy can change many times, so the null check keeps the first web view, and the
    // attachments made with it, for the editor's lifetime.
    if (webView == nullptr && getPeer() != nullptr)
        createWebView();
}

void FernwellAudioProcessorEditor::createWebView()
{
    webView = std::make_unique<juce::WebBrowserComponent> (createWebViewOptions());

    auto& apvts = processorRef.apvts;
    // getParameter() returns null for an unknown ID and is dereferenced here, so these IDs must
    // match createParameterLayout(). The nullptr is the undo manager: changes from the page are
    // not recorded for undo.
    typeAttachment      = std::make_unique<juce::WebComboBoxParameterAttachment> (*apvts.getParameter ("TYPE"), *typeRelay, nullptr);
    characterAttachment = std::make_unique<juce::WebSliderParameterAttachment> (*apvts.getParameter ("CHARACTER"), *characterRelay, nullptr);
    wetAttachment       = std::make_unique<juce::WebSliderParameterAttachment> (*apvts.getParameter ("WET"), *wetRelay, nullptr);
    dryAttachment       = std::make_unique<juce::WebSliderParameterAttachment> (*apvts.getParameter ("DRY"), *dryRelay, nullptr);
    decayAttachment     = std::make_unique<juce::WebSliderParameterAttachment> (*apvts.getParameter ("DECAY"), *decayRelay, nullptr);
    sizeAttachment      = std::make_unique<juce::WebSliderParameterAttachment> (*apvts.getParameter ("SIZE"), *sizeRelay, nullptr);
    lpFreqAttachment    = std::make_unique<juce::WebSliderParameterAttachment> (*apvts.getParameter ("LPFREQ"), *lpFreqRelay, nullptr);
    lpOnAttachment      = std::make_unique<juce::WebSliderParameterAttachment> (*apvts.getParameter ("LPON"), *lpOnRelay, nullptr);

    addAndMakeVisible (*webView);
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    // The constructor's setSize() came before the web view existed, so it gets its bounds here.
    resized();
}

// The lambdas capture this; the web view that holds them is a member of the editor.
juce::WebBrowserComponent::Options FernwellAudioProcessorEditor::createWebViewOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    // The back end and WebView2 settings only concern Windows; elsewhere the
    // system's WebKit is used whatever they say.
    return Options {}
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (Options::WinWebView2 {}
                                     .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
        .withNativeIntegrationEnabled()
        .withResourceProvider (fernwell::getWebUIResource)
        .withOptionsFrom (*typeRelay)
        .withOptionsFrom (*characterRelay)
        .withOptionsFrom (*wetRelay)
        .withOptionsFrom (*dryRelay)
        .withOptionsFrom (*decayRelay)
        .withOptionsFrom (*sizeRelay)
        .withOptionsFrom (*lpFreqRelay)
        .withOptionsFrom (*lpOnRelay)
        .withNativeFunction ("savePreset", [this] (const auto& args, auto complete)
        {
            // The helper's return value is the page's answer, given before this call returns.
            complete (functions::savePreset (presetManager(), args));
        })
        .withNativeFunction ("loadPreset", [this] (const auto& args, auto complete)
        {
            complete (functions::loadPreset (presetManager(), args));
        })
        .withNativeFunction ("getPresetList", [this] (const auto&, auto complete)
        {
            complete (functions::getPresetList (presetManager()));
        })
        .withNativeFunction ("getCurrentPreset", [this] (const auto&, auto complete)
        {
            complete (functions::getCurrentPreset (presetManager()));
        })
        .withNativeFunction ("selectNextPreset", [this] (const auto&, auto complete)
        {
            complete (functions::selectNextPreset (presetManager()));
        })
        .withNativeFunction ("selectPreviousPreset", [this] (const auto&, auto complete)
        {
            complete (functions::selectPreviousPreset (presetManager()));
        })
        .withNativeFunction ("deletePreset", [this] (const auto& args, auto complete)
        {
            complete (functions::deletePreset (presetManager(), args));
        })
        .withNativeFunction ("isFactoryPreset", [this] (const auto& args, auto complete)
        {
            complete (functions::isFactoryPreset (presetManager(), args));
        })
        .withNativeFunction ("savePresetWithDialog", [this] (const auto&, auto complete)
        {
            // The callback is moved into the helper because a dialog's answer comes later. Both
            // dialogs use the one fileChooser member, which outlives this call.
            functions::openSaveDialog (fileChooser, presetManager(), std::move (complete));
        })
        .withNativeFunction ("loadPresetFromFile", [this] (const auto&, auto complete)
        {
            functions::openLoadDialog (fileChooser, presetManager(), std::move (complete));
        });
}

void FernwellAudioProcessorEditor::timerCallback()
{
    // The processor overwrites the level on each block, so only the latest is sent: with 512
    // samples at 48 kHz, about 10.7 ms, roughly two of every three block peaks are skipped.
    if (webView != nullptr)
        webView->emitEventIfBrowserIsVisible ("outputLevel", juce::var ((double) processorRef.outputLevelDb.load()));
}
