// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DefaultsReporter.h"
#include "PageFacts.h"

#include <cmath>
#include <iostream>

namespace fernwell::editorwindow
{
namespace
{
// The knob ring's geometry in the page: a circle of circumference 138.23
// whose first 103.67 units are the 270-degree sweep.
constexpr double circumference = 138.23;
constexpr double sweepLength = 103.67;

// WebKit answers slowly on a loaded machine; these only bound a broken run.
constexpr juce::uint32 defaultsTimeoutMs = 60000;
constexpr juce::uint32 moveTimeoutMs = 30000;
constexpr juce::uint32 screenshotTimeoutMs = 60000;

// The toggle's and needle's CSS transitions last 0.15 s; a page that has not
// changed for a second has finished them.
constexpr juce::uint32 restMs = 1000;
} // namespace

DefaultsReporter::DefaultsReporter (juce::Component& windowToUse, juce::AudioProcessorEditor& editorToUse,
                                    FernwellAudioProcessor& processorToUse, juce::File folderToUse)
    : window (windowToUse), editor (editorToUse), processor (processorToUse), folder (std::move (folderToUse))
{
    startTimer (200);
}

DefaultsReporter::~DefaultsReporter()
{
    stopTimer();
}

void DefaultsReporter::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto elapsed = now - stageStart;

    if (stage == Stage::waitingForDefaults && elapsed > defaultsTimeoutMs)
        return finish ("webkit-defaults", "defaults.txt", false);

    if (stage == Stage::waitingForMove && elapsed > moveTimeoutMs)
        return finish ("webkit-wet-moved", "moved.txt", false);

    if (stage == Stage::done)
        return reportWet();

    if (stage == Stage::waitingForScreenshot)
    {
        if (folder.getChildFile ("defaults-taken").exists())
        {
            // From the processor's side, as host automation would: the
            // attachment is what must carry it to the page.
            processor.apvts.getParameter ("WET")->setValueNotifyingHost (movedWet);
            stage = Stage::waitingForMove;
            stageStart = now;
            settledSince = 0;
        }
        else if (elapsed > screenshotTimeoutMs)
        {
            stage = Stage::done;
        }

        return;
    }

    auto* webView = findWebView (editor);

    if (stage == Stage::done || webView == nullptr || questionPending)
        return;

    questionPending = true;
    webView->evaluateJavascript (pageFactsScript, [self = juce::WeakReference<DefaultsReporter> (this)] (auto result) {
        if (self != nullptr)
            self->answerArrived (result);
    });
}

void DefaultsReporter::answerArrived (const juce::WebBrowserComponent::EvaluationResult& result)
{
    questionPending = false;
    previousFacts = facts;
    facts = juce::var();

    if (const auto* value = result.getResult(); value != nullptr && value->isString())
        facts = juce::JSON::parse (value->toString());
    else if (const auto* error = result.getError())
        lastError = error->message;

    if (stage != Stage::waitingForDefaults && stage != Stage::waitingForMove)
        return;

    const auto now = juce::Time::getMillisecondCounter();

    if (! pageShowsProcessor())
        settledSince = 0;
    else if (settledSince == 0)
        settledSince = now;
    else if (now - settledSince >= restMs)
        stage == Stage::waitingForDefaults ? finish ("webkit-defaults", "defaults.txt", true)
                                           : finish ("webkit-wet-moved", "moved.txt", true);
}

// Every vine where the processor's value puts it and no longer easing, the
// needle at rest (a silent processor sends its floor level), the value texts
// in and the preset name asked for.
bool DefaultsReporter::pageShowsProcessor() const
{
    if (facts["presetName"].toString() != "Default" || (int) facts["listItems"] == 0)
        return false;

    if (facts["needleAngle"].isVoid() || std::abs ((double) facts["needleAngle"] + 90.0) > 0.01)
        return false;

    const auto* knobs = facts["knobs"].getArray();
    const auto* previousKnobs = previousFacts["knobs"].getArray();

    if (knobs == nullptr || previousKnobs == nullptr || knobs->size() != previousKnobs->size())
        return false;

    for (int i = 0; i < knobs->size(); ++i)
    {
        const auto& knob = (*knobs)[i];
        const auto* parameter = processor.apvts.getParameter (knob["id"].toString());

        if (parameter == nullptr || knob["dashOffset"].isVoid())
            return false;

        // The page's easing stops within 0.0001 of its target, 0.01 units of dash.
        const auto expected = circumference - parameter->getValue() * sweepLength;
        const auto offset = (double) knob["dashOffset"];

        if (std::abs (offset - expected) > 0.05 || std::abs (offset - (double) (*previousKnobs)[i]["dashOffset"]) > 1.0e-6)
            return false;
    }

    return true;
}

// WET's value as the processor holds it, whenever it changes once the page
// has been photographed, for a script that turns the knob with the mouse.
void DefaultsReporter::reportWet()
{
    const auto wet = processor.apvts.getParameter ("WET")->getValue();

    if (! juce::exactlyEqual (wet, reportedWet))
    {
        reportedWet = wet;
        writeAtomically (folder.getChildFile ("wet.txt"), "wet=" + juce::String (wet, 6) + "\n");
    }
}

double DefaultsReporter::deviceScaleOf (juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr || component.getWidth() <= 0)
        return 1.0;

    const auto area = peer->getComponent().getLocalArea (&component, component.getLocalBounds().toFloat());
    return (double) area.getWidth() / component.getWidth() * peer->getPlatformScaleFactor();
}

void DefaultsReporter::finish (const juce::String& state, const juce::String& signalFile, bool ready)
{
    auto* values = new juce::DynamicObject();

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values->setProperty (ranged->getParameterID(), ranged->getValue());

    auto* object = new juce::DynamicObject();
    juce::var described (object);
    object->setProperty ("page", facts);
    object->setProperty ("parameters", juce::var (values));
    object->setProperty ("lastError", lastError);
    object->setProperty ("editorWidth", editor.getWidth());
    object->setProperty ("editorHeight", editor.getHeight());

    // Device pixels per CSS pixel, as the pictures have them. WebKit's page
    // zoom, which scales the page, leaves window.devicePixelRatio at 1; the
    // page's own figure stays beside it.
    const auto scale = deviceScaleOf (editor);

    if (auto* page = facts.getDynamicObject())
    {
        page->setProperty ("pageDevicePixelRatio", page->getProperty ("devicePixelRatio"));
        page->setProperty ("devicePixelRatio", scale);
    }

    const auto device = (editor.getLocalBounds().toDouble() * scale).toNearestInt();
    object->setProperty ("editorDeviceWidth", device.getWidth());
    object->setProperty ("editorDeviceHeight", device.getHeight());

    writeAtomically (folder.getChildFile (state + ".json"), juce::JSON::toString (described));
    writeAtomically (folder.getChildFile (signalFile),
                     "ready=" + juce::String (ready ? 1 : 0) + "\n"
                         + "window_id=" + windowIdOf (window) + "\n"
                         + "device_pixel_ratio=" + juce::String (scale) + "\n"
                         + "editor_width=" + juce::String (device.getWidth()) + "\n"
                         + "editor_height=" + juce::String (device.getHeight()) + "\n");

    std::cout << state << (ready ? ": page at rest" : ": page not at rest in time") << std::endl;
    stage = stage == Stage::waitingForDefaults ? Stage::waitingForScreenshot : Stage::done;
    stageStart = juce::Time::getMillisecondCounter();
    settledSince = 0;
}
} // namespace fernwell::editorwindow
