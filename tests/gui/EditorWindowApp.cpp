// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditorWindowApp.h"
#include "DefaultsReporter.h"
#include "PageFacts.h"
#include "PresetNames.h"

#include "PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>
#include <iostream>

namespace fernwell::editorwindow
{
namespace
{
/** Runs the processor until its output peak is at or above full scale, so the
    page's meter gets a level that pins the needle. Returns that level in dB. */
float pushLoudBlocks (FernwellAudioProcessor& processor)
{
    // At 48 kHz a 1 kHz sine has 48 samples per cycle and reaches its peak at sample 12, so a
    // block of 512 holds about ten full cycles and its peak equals amplitude.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float amplitude = 1.0f;

    // At most eight tries. A block measured at -6 dB raises the amplitude by 7 dB, about 2.24
    // times, and the factors multiply up from one try to the next. The buffer is filled again on
    // each pass because processBlock() works in place.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate));

        processor.processBlock (buffer, midi);
        const auto level = processor.outputLevelDb.load();

        if (level >= 0.0f)
            return level;

        // Aim one decibel above full scale; the dry path makes this close to linear.
        amplitude *= juce::Decibels::decibelsToGain (1.0f - level);
    }

    // Reached only when no block got to 0 dB; initialise() turns the negative level into an error.
    return processor.outputLevelDb.load();
}

/** Polls the page and writes what the test script waits for: window.txt once
    the page shows the preset, its list, the relays' values and the level,
    then list.txt once the preset list has been opened (by the script's click). */
class PageReporter : private juce::Timer
{
public:
    PageReporter (juce::Component& windowToUse, juce::AudioProcessorEditor& editorToUse,
                  const FernwellAudioProcessor& processorToUse, juce::File folderToUse, juce::String presetToUse)
        : window (windowToUse), editor (editorToUse), processor (processorToUse),
          folder (std::move (folderToUse)), preset (std::move (presetToUse))
    {
        startTimer (250);
    }

    ~PageReporter() override
    {
        stopTimer();
    }

private:
    // The stages only move forward, and a timeout moves them on just as success does, so the
    // script gets both signal files either way, with ready telling the two apart.
    enum class Stage
    {
        waitingForPage,
        waitingForList,
        done
    };

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();

        // The limits are tested before the web view is looked up, so they hold even if there is no
        // view or an answer never comes. The else matters: finishPage() sets pageTime later than
        // now, and testing the list's limit in the same tick could wrap the unsigned difference to
        // a huge number and end that stage at once.
        if (stage == Stage::waitingForPage && now - startTime > 45000)
            finishPage (false);
        else if (stage == Stage::waitingForList && now - pageTime > 30000)
            finishList (false);

        auto* webView = findWebView (editor);

        if (stage == Stage::done || webView == nullptr || questionPending)
            return;

        // One question at a time: on a slow page the ticks pass without queueing more scripts,
        // until answerArrived() clears the flag.
        questionPending = true;
        // The answer comes later and may find the reporter destroyed; the weak reference is null
        // by then and the answer is dropped.
        webView->evaluateJavascript (pageFactsScript, [self = juce::WeakReference<PageReporter> (this)] (auto result) {
            if (self != nullptr)
                self->answerArrived (result);
        });
    }

    void answerArrived (const juce::WebBrowserComponent::EvaluationResult& result)
    {
        questionPending = false;
        // Keeps the last answer for pageIsSettled() to compare with. If this one fails, facts
        // stays void, every lookup in it gives void, and the page counts as unsettled.
        const auto previous = facts;
        facts = juce::var();

        if (const auto* value = result.getResult(); value != nullptr && value->isString())
            facts = juce::JSON::parse (value->toString());
        else if (const auto* error = result.getError())
            lastError = error->message;

        const auto now = juce::Time::getMillisecondCounter();

        if (stage == Stage::waitingForPage)
        {
            // The page must look settled in every answer for a whole second. First seen so at 5000
            // ms, it passes with the first answer at 6000 ms or later; one unsettled answer in
            // between starts the wait over.
            if (! pageIsSettled (previous))
                settledSince = 0;
            else if (settledSince == 0)
                settledSince = now;
            else if (now - settledSince >= 1000) // the needle's and knobs' CSS transitions
                finishPage (true);
        }
        else if (stage == Stage::waitingForList)
        {
            // The list must stay open, with an active item, for 600 ms without a break, timed in
            // the same way as the page.
            if (! (bool) facts["dropdownOpen"] || facts["activeItemRect"].isVoid())
                openSince = 0;
            else if (openSince == 0)
                openSince = now;
            else if (now - openSince >= 600)
                finishList (true);
        }
    }

    bool pageIsSettled (const juce::var& previous) const
    {
        if (facts["presetName"].toString() != preset || (int) facts["listItems"] == 0)
            return false;

        // A needle at 89 degrees or more counts as pinned; an answer without an angle does not.
        if (facts["needleAngle"].isVoid() || (double) facts["needleAngle"] < 89.0)
            return false;

        // The first answer has no predecessor, so at least two are needed. Knobs are paired by
        // position, which is why the array sizes must agree before the loop indexes both.
        const auto* knobs = facts["knobs"].getArray();
        const auto* previousKnobs = previous["knobs"].getArray();

        if (knobs == nullptr || previousKnobs == nullptr || knobs->size() != previousKnobs->size())
            return false;

        // Drawn (the vine starts fully hidden at 138.23) and no longer easing.
        for (int i = 0; i < knobs->size(); ++i)
            if ((double) (*knobs)[i]["dashOffset"] > 130.0
                || std::abs ((double) (*knobs)[i]["dashOffset"] - (double) (*previousKnobs)[i]["dashOffset"]) > 1.0e-6)
                return false;

        return true;
    }

    juce::String describe() const
    {
        auto* object = new juce::DynamicObject();
        // The var takes a counted reference to the new object and frees it on return; the raw
        // pointer is only for filling it in.
        juce::var described (object);
        object->setProperty ("page", facts);
        object->setProperty ("lastError", lastError);
        object->setProperty ("editorWidth", editor.getWidth());
        object->setProperty ("editorHeight", editor.getHeight());
        object->setProperty ("windowWidth", window.getWidth());
        object->setProperty ("windowHeight", window.getHeight());
        object->setProperty ("outputLevelDb", processor.outputLevelDb.load());
        return juce::JSON::toString (described);
    }

    void finishPage (bool ready)
    {
        // The point to click is the middle of the preset display: x 100 and w 50 give 125. Without
        // facts every figure reads as 0, and ready=0 goes with it.
        const auto display = facts["presetDisplay"];
        const auto centreX = (double) display["x"] + (double) display["w"] / 2.0;
        const auto centreY = (double) display["y"] + (double) display["h"] / 2.0;

        // The facts are written before window.txt, because the script waits for that file and may
        // read page.json as soon as it appears.
        writeAtomically (folder.getChildFile ("page.json"), describe());
        writeAtomically (folder.getChildFile ("window.txt"),
                         "ready=" + juce::String (ready ? 1 : 0) + "\n"
                             + "window_id=" + windowIdOf (window) + "\n"
                             + "click_x=" + juce::String (juce::roundToInt (centreX)) + "\n"
                             + "click_y=" + juce::String (juce::roundToInt (centreY)) + "\n");

        std::cout << (ready ? "page ready" : "page not ready in time") << std::endl;
        stage = Stage::waitingForList;
        // The 30 seconds allowed for the list start here, not when the reporter was made.
        pageTime = juce::Time::getMillisecondCounter();
    }

    void finishList (bool ready)
    {
        // Same order as in finishPage(): the facts first, then the file being waited for.
        writeAtomically (folder.getChildFile ("page-list.json"), describe());
        writeAtomically (folder.getChildFile ("list.txt"), "ready=" + juce::String (ready ? 1 : 0) + "\n");
        std::cout << (ready ? "preset list open" : "preset list not open in time") << std::endl;
        stage = Stage::done;
    }

    juce::Component& window;
    juce::AudioProcessorEditor& editor;
    const FernwellAudioProcessor& processor;
    const juce::File folder;
    const juce::String preset;

    Stage stage = Stage::waitingForPage;
    bool questionPending = false;
    juce::var facts;
    juce::String lastError;
    const juce::uint32 startTime = juce::Time::getMillisecondCounter();
    // In settledSince and openSince, 0 means that the condition does not hold at present; pageTime
    // means nothing until finishPage() has set it.
    juce::uint32 pageTime = 0, settledSince = 0, openSince = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PageReporter)
};

class EditorWindowApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "fernwell_editor_window"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        const auto showDefaults = args.size() == 2 && args[0] == "--show-defaults";
        const auto showPresetNames = args.size() == 2 && args[0] == "--show-preset-names";
        const auto showPreset = args.size() == 3 && args[0] == "--show";

        // Checked before anything is created; from here on args[1] exists, and args[2] does too
        // with --show.
        if (! showDefaults && ! showPresetNames && ! showPreset)
            return fail ("usage: --show <folder> <preset> | --show-defaults <folder> | --show-preset-names <folder>");

        const juce::File folder (args[1]);
        folder.createDirectory();

        processor = std::make_unique<FernwellAudioProcessor>();

        if (showPreset)
        {
            if (! processor->presetManager.loadPreset (args[2]))
                return fail ("cannot load the preset " + args[2]);

            // The preset is loaded by now, so the blocks run with its settings. No more blocks are
            // processed after this, which leaves the level in place for the page to show.
            const auto level = pushLoudBlocks (*processor);
            std::cout << "outputLevelDb " << level << std::endl;

            if (level < 0.0f)
                return fail ("the processor's output stays below full scale");
        }

        // As a host does: the editor comes from the processor and sits in a
        // window that is already on screen.
        editor.reset (processor->createEditorIfNeeded());
        window = std::make_unique<juce::DocumentWindow> ("Fernwell editor window test", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        // The window fits itself to the editor but does not own it; the editor member alone
        // deletes it.
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);

        // The reporter comes last, since it keeps references to the window, editor and processor
        // and starts its timer at once.
        if (showDefaults)
            defaultsReporter = std::make_unique<DefaultsReporter> (*window, *editor, *processor, folder);
        else if (showPresetNames)
            presetNamesReporter = std::make_unique<PresetNamesReporter> (*window, *editor, *processor, folder);
        else
            reporter = std::make_unique<PageReporter> (*window, *editor, *processor, folder, args[2]);
    }

    void shutdown() override
    {
        // The order is the reverse of creation: the reporters refer to everything below, the
        // window still holds the editor as its content, and an editor has to be gone before its
        // processor.
        reporter.reset();
        defaultsReporter.reset();
        presetNamesReporter.reset();
        window.reset();
        editor.reset();
        processor.reset();
    }

    void anotherInstanceStarted (const juce::String&) override {}

private:
    void fail (const juce::String& message)
    {
        std::cerr << message << std::endl;
        setApplicationReturnValue (1);
        // quit() only asks the message loop to end, so callers must return straight after fail().
        // shutdown() then copes with members that were never created.
        quit();
    }

    std::unique_ptr<FernwellAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<PageReporter> reporter;
    std::unique_ptr<DefaultsReporter> defaultsReporter;
    std::unique_ptr<PresetNamesReporter> presetNamesReporter;
};
} // namespace

juce::JUCEApplicationBase* createEditorWindowApp()
{
    // The caller takes ownership of the new object.
    return new EditorWindowApp();
}
} // namespace fernwell::editorwindow
