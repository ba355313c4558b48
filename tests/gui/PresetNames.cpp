// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PresetNames.h"

#include "PageFacts.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace fernwell::editorwindow
{
// Walks the page through the factory presets and later judges the record of that walk. A timer
// asks the page for its facts, one question at a time; each answer that shows a new name is
// recorded if it is a factory preset seen for the first time, and then the page's next button is
// clicked. The walk ends when every factory name is recorded or time runs out, and finish writes
// the result. checkPresetNames needs only the written JSON, so the property names used in both
// places must stay the same.
PresetNamesReporter::PresetNamesReporter (juce::Component& windowToUse, juce::AudioProcessorEditor& editorToUse,
                                          const FernwellAudioProcessor& processor, juce::File folderToUse)
    : window (windowToUse), editor (editorToUse), folder (std::move (folderToUse))
{
    // Other presets are left out here; the walk may still pass through them, but they are not
    // recorded.
    for (const auto& name : processor.presetManager.getPresetList())
        if (processor.presetManager.isFactoryPreset (name))
            factoryNames.add (name);

    startTimer (100);
}

PresetNamesReporter::~PresetNamesReporter()
{
    stopTimer();
}

void PresetNamesReporter::timerCallback()
{
    // finish leaves the timer running, so this flag is what keeps later ticks from asking or
    // writing again.
    if (done)
        return;

    // Tested before questionPending, so a question that is never answered cannot hold up the
    // deadline. The unsigned difference stays right when the millisecond counter wraps round.
    if (juce::Time::getMillisecondCounter() - startTime > 60000)
        return finish (false);

    auto* webView = findWebView (editor);

    if (webView == nullptr || questionPending)
        return;

    questionPending = true;
    // The answer comes later and may find the reporter gone; the weak reference then turns it into
    // nothing.
    webView->evaluateJavascript (pageFactsScript, [self = juce::WeakReference<PresetNamesReporter> (this)] (auto result) {
        if (self != nullptr)
            self->answerArrived (result);
    });
}

void PresetNamesReporter::answerArrived (const juce::WebBrowserComponent::EvaluationResult& result)
{
    // Cleared before any return below, or one failed answer would end the polling.
    questionPending = false;
    juce::var facts;

    // After an error facts stays void, so listItems reads as 0 and the next tick asks again. The
    // error text is kept for the report.
    if (const auto* value = result.getResult(); value != nullptr && value->isString())
        facts = juce::JSON::parse (value->toString());
    else if (const auto* error = result.getError())
        lastError = error->message;

    // The page has its preset list once it has heard from the plug-in.
    if (done || (int) facts["listItems"] == 0)
        return;

    const auto name = facts["presetName"].toString();

    // lastName starts empty, so a page that has no name yet also waits here. Waiting also keeps a
    // second click from skipping a preset whose name has not been shown yet.
    if (name == lastName)
        return; // the last click's preset is still loading

    lastName = name;

    // A name can come round again, and a second entry would make the count below match while
    // another preset was still missing.
    const auto alreadyShown = std::any_of (shown.begin(), shown.end(), [&] (const juce::var& entry) { return entry["name"] == name; });

    if (factoryNames.contains (name) && ! alreadyShown)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", name);
        entry->setProperty ("setting", facts["presetNameSetting"]);
        entry->setProperty ("display", facts["presetDisplay"]);
        shown.add (juce::var (entry));
    }

    // shown holds factory names only, none twice, so equal counts mean that none is left.
    if (shown.size() == factoryNames.size())
        return finish (true);

    // The click's effect is not awaited; a later tick sees the new name.
    if (auto* webView = findWebView (editor))
        webView->evaluateJavascript ("document.getElementById('preset-next').click()");
}

void PresetNamesReporter::finish (bool ready)
{
    done = true;

    auto* object = new juce::DynamicObject();
    juce::var described (object);
    object->setProperty ("factoryNames", factoryNames);
    object->setProperty ("shown", shown);
    object->setProperty ("lastError", lastError);

    // The record goes first, so a script that waits for names.txt finds the JSON already in place.
    // After a timeout both are still written, with ready=0 and the names seen so far.
    writeAtomically (folder.getChildFile ("preset-names.json"), juce::JSON::toString (described));
    writeAtomically (folder.getChildFile ("names.txt"),
                     "ready=" + juce::String (ready ? 1 : 0) + "\n" + "window_id=" + windowIdOf (window) + "\n");
    std::cout << (ready ? "every factory preset shown" : "not every factory preset was shown in time") << std::endl;
}

void expectSetInEbGaramond (Checks& checks, const juce::var& setting, const juce::String& where)
{
    if (! setting.isObject())
        return checks.expect (false, where + ": the page reports how the preset name is set", "missing");

    const auto width = (double) setting["width"];
    const auto inEbGaramond = (double) setting["widthInEBGaramond"];
    const auto inDejaVuSerif = (double) setting["widthInDejaVuSerif"];
    const auto measured = "width " + juce::String (width, 2) + " px; the same text in EB Garamond "
                          + juce::String (inEbGaramond, 2) + " px, in DejaVu Serif " + juce::String (inDejaVuSerif, 2) + " px";

    // Without the face both measurements use the fallback and come out equal, which would make the
    // next check meaningless. For a text 100 px wide in EB Garamond, the fallback must exceed 105
    // px.
    checks.expect (inDejaVuSerif - inEbGaramond > 0.05 * inEbGaramond,
                   where + ": EB Garamond is installed (narrower than the fallback)", measured);
    // The tolerance is 1 % but at least 1 px: 1 px for a 60 px name, 2 px for a 200 px one.
    checks.expect (std::abs (width - inEbGaramond) <= juce::jmax (1.0, 0.01 * inEbGaramond),
                   where + ": the preset name is set in EB Garamond", measured);
}

int checkPresetNames (const juce::File& folder)
{
    Checks checks;
    const auto report = juce::JSON::parse (folder.getChildFile ("preset-names.json").loadFileAsString());
    const auto* factoryNames = report["factoryNames"].getArray();
    const auto* shown = report["shown"].getArray();

    // An empty list of names counts as a failure, since the loop below would otherwise pass
    // without checking anything.
    if (factoryNames == nullptr || factoryNames->isEmpty() || shown == nullptr)
    {
        checks.expect (false, "the program reported the factory names and what the page showed", "missing");
        return checks.failures;
    }

    for (const auto& name : *factoryNames)
    {
        const auto* entry = std::find_if (shown->begin(), shown->end(), [&] (const juce::var& e) { return e["name"] == name; });

        if (entry == shown->end())
        {
            checks.expect (false, "\"" + name.toString() + "\" was shown", "never shown");
            continue;
        }

        // Whether a name fits is the display's business, not the face's: a name
        // narrower in EB Garamond than the room the display gives its text
        // keeps to one line; a wider one (the layout is left as designed)
        // wraps onto a second. Within half a pixel either may happen.
        const auto quoted = "\"" + name.toString() + "\"";
        const auto setting = (*entry)["setting"];
        const auto lines = (int) setting["lines"];
        const auto width = (double) setting["widthInEBGaramond"];
        const auto room = (double) setting["room"];
        const auto measured = juce::String (lines) + " lines; " + juce::String (width, 1) + " px in EB Garamond, "
                              + juce::String (room, 1) + " px of room in the display, which is "
                              + juce::String ((double) (*entry)["display"]["w"], 1) + " x " + juce::String ((double) (*entry)["display"]["h"], 1) + " px";

        // With 120 px of room, a name up to 119.5 px must take one line and one above 120.5 px
        // two.
        if (width <= room - 0.5)
            checks.expect (lines == 1, quoted + " fits the preset display on one line", measured);
        else if (width > room + 0.5)
            checks.expect (lines == 2, quoted + " is wider than the preset display and wraps onto a second line", measured);

        // A wrapped name's width is its longest line's, not the text's.
        if (lines == 1)
            expectSetInEbGaramond (checks, setting, quoted);
    }

    return checks.failures;
}
} // namespace fernwell::editorwindow
