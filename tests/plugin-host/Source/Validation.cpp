// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Validation.h"

#include "AudioDrive.h"
#include "CheckReport.h"
#include "EditorCycles.h"
#include "ExpectedPlugin.h"
#include "PluginLoader.h"
#include "PluginStateBlock.h"
#include "ProcessProbe.h"
#include "Vst3ProgramLists.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace plughost
{

namespace
{
using Instance = std::unique_ptr<juce::AudioPluginInstance>;

// Gives nullptr for an index outside the list, including a negative one, so that callers can
// report a missing parameter.
juce::AudioProcessorParameter* parameterAt (juce::AudioPluginInstance& plugin, int index)
{
    const auto& parameters = plugin.getParameters();
    return juce::isPositiveAndBelow (index, parameters.size()) ? parameters[index] : nullptr;
}

// An LV2 plug-in's parameters are an unordered set of URIs ending in the
// parameter ID, which each host lists in an order of its own (JUCE's by
// URI, after its bypass); a VST3 host lists them in the plug-in's order.
juce::AudioProcessorParameter* findByLv2Uri (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID().endsWith (":" + id))
                return parameter;

    return nullptr;
}

/** Our parameter with the given index in ExpectedPlugin::parameters. */
juce::AudioProcessorParameter* ours (juce::AudioPluginInstance& plugin, int index)
{
    // The URI match comes first because an LV2 host's order says nothing about the plug-in's. When
    // no ID ends that way, as in VST3, the index itself is the position. The result is nullptr if
    // neither finds one, and most callers dereference it unchecked, so they rely on
    // checkParameterList having passed.
    if (auto* byUri = findByLv2Uri (plugin, ExpectedPlugin::parameters[index].id))
        return byUri;

    return parameterAt (plugin, index);
}

// A value in the parameter's own units as a host's text field would hold it.
juce::String unitsText (int index, float value)
{
    // A choice travels as its index in a float; rounding and limiting keep the array access in
    // range, so 1.9999 picks entry 1 and a value past the end picks the last name.
    if (ExpectedPlugin::parameters[index].isChoice())
        return ExpectedPlugin::typeNames[juce::jlimit (0, ExpectedPlugin::numTypes - 1, juce::roundToInt (value))];

    return juce::String (value);
}

// The inverse, for the texts the host shows; NaN when the text is not one.
float unitsFromText (int index, const juce::String& text)
{
    // A choice text has to equal one of the names exactly; its position is the value.
    if (ExpectedPlugin::parameters[index].isChoice())
    {
        for (int i = 0; i < ExpectedPlugin::numTypes; ++i)
            if (text == ExpectedPlugin::typeNames[i])
                return (float) i;

        return std::numeric_limits<float>::quiet_NaN();
    }

    // A toggle (the LV2's LPON port) shows its two states by name.
    if (text.trim() == "On" || text.trim() == "Off")
        return text.trim() == "On" ? 1.0f : 0.0f;

    // getFloatValue reads the leading number and ignores a unit after it, so "33.0 %" gives 33.
    // For a text without digits it would give 0, which could pass for a real value, hence the test
    // for a digit first.
    return text.trim().containsAnyOf ("0123456789") ? text.getFloatValue() : std::numeric_limits<float>::quiet_NaN();
}

// The comparison is left to the expected parameter, so that each one can decide what counts as
// equal after a trip through text.
bool sameUnits (int index, float a, float b)
{
    return ExpectedPlugin::parameters[index].sameValue (a, b);
}

// Sets a parameter as a host does when the user types a value in its
// generic editor: through the format's text-to-value conversion.
void setByText (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    // The text becomes a normalised 0 to 1 value first, since that is what setValueNotifyingHost
    // takes; passing 50 for 50 % directly would be out of range.
    parameter.setValueNotifyingHost (parameter.getValueForText (text));
}

// Both formats hand parameter changes to the plug-in with the next block,
// so a host that sets values and then saves runs a block in between.
void deliverParameterChanges (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    // Feeds nothing and runs a tail of exactly one block: 512 frames at 48 kHz make tailSeconds
    // about 0.0107. The plug-in has to be prepared for this rate and block size beforehand.
    StreamRun silence;
    silence.sampleRate = sampleRate;
    silence.feedSeconds = 0.0;
    silence.tailSeconds = blockSize / sampleRate;
    silence.nextBlockSize = fixedBlocks (blockSize);
    silence.run (plugin, blockSize);
}

/** The saved document of an instance, read through the format's state. */
struct SavedDocument
{
    // Stays false until the whole document has been read; on failure problem says why, and the
    // fields after it may be empty.
    bool ok = false;
    juce::String problem;
    juce::String currentPreset;
    // Counted apart from the value, because a lookup by name returns one match and would hide a
    // second attribute of the same name.
    int numPresetAttributes = 0;
    std::map<juce::String, juce::String> values; // "id" -> "value" of each PARAM child
    // hostState is the block as the host stores it, with whatever the format wraps around it;
    // ownBlock is the plug-in's part inside it. Restoring needs the first, editing the second.
    juce::MemoryBlock hostState;
    juce::MemoryBlock ownBlock;
};

// Peels the state in three steps: the format's wrapper, the plug-in's binary block, then the XML
// in it. The first step that fails ends the reading with ok still false.
SavedDocument readSavedDocument (const juce::String& formatName, juce::AudioPluginInstance& plugin)
{
    SavedDocument saved;
    plugin.getStateInformation (saved.hostState);

    juce::String xmlText;

    // Each helper gets problem to fill in, so the early return already carries the reason.
    if (! PluginStateBlock::extract (formatName, saved.hostState, saved.ownBlock, saved.problem)
        || ! PluginStateBlock::decode (saved.ownBlock, xmlText, saved.problem))
        return saved;

    const auto document = juce::parseXML (xmlText);

    if (document == nullptr || ! document->hasTagName ("Parameters"))
    {
        // The first 120 characters are enough to recognise the wrong document without flooding the
        // report.
        saved.problem = "the document element is not \"Parameters\": " + xmlText.substring (0, 120);
        return saved;
    }

    for (int i = 0; i < document->getNumAttributes(); ++i)
        if (document->getAttributeName (i) == "currentPreset")
            ++saved.numPresetAttributes;

    saved.currentPreset = document->getStringAttribute ("currentPreset");

    for (const auto* child : document->getChildWithTagNameIterator ("PARAM"))
        saved.values[child->getStringAttribute ("id")] = child->getStringAttribute ("value");

    saved.ok = true;
    return saved;
}

// Decodes the block, sets the attribute and encodes the document again; setAttribute replaces an
// existing value, so no second attribute appears. The parameter values pass through untouched.
juce::MemoryBlock withCurrentPreset (const juce::MemoryBlock& ownBlock, const juce::String& name)
{
    juce::String xmlText, problem;
    PluginStateBlock::decode (ownBlock, xmlText, problem);
    auto document = juce::parseXML (xmlText);

    // An empty block tells of a document that could not be parsed. The caller has read the same
    // block successfully before, so this is a guard.
    if (document == nullptr)
        return {};

    document->setAttribute ("currentPreset", name);
    return PluginStateBlock::encode (document->toString (juce::XmlElement::TextFormat().singleLine()));
}

// The map is ordered by ID, so two documents with the same values give the same text whatever
// order they were saved in.
juce::String describeValues (const std::map<juce::String, juce::String>& values)
{
    juce::StringArray parts;

    for (const auto& [id, value] : values)
        parts.add (id + "=" + value);

    return parts.joinIntoString (" ");
}

//==============================================================================
class Validator
{
public:
    explicit Validator (const ValidationOptions& optionsToUse)
        : options (optionsToUse),
          formatName (PluginLoader::formatNameFor (options.bundlePath)),
          report (formatName)
    {
    }

    // Runs the checks in an order that matters: loading first, as all others use the shared
    // instance, and the checks that read untouched defaults before those that change parameters.
    // Failed checks are collected in the report and most don't stop the run; the result is their
    // number.
    int run()
    {
        if (! checkLoading())
            return report.getNumFailures();

        checkBinaryLocation();
        checkIdentity();
        checkPrograms();
        checkBuses();

        // The checks inside look parameters up with ours() and use the result without a null test,
        // so they run only when each expected parameter was found under its name.
        if (checkParameterList())
        {
            checkChoiceTexts();
            checkRanges();
            // Has to stay ahead of the processing checks, which leave other values in the shared
            // instance.
            checkDefaults();
            checkProcessingMatrix();
            checkParametersFromAnotherThread();
#if JUCE_DEBUG
            // A Debug build of the plug-in asserts in JUCE's parameter
            // range on the NaN itself, before any of our code sees it:
            // the assertion reports the very value this check sends on
            // purpose. The Release validation runs it.
            report.skip ("NaN from the host", "JUCE's range asserts on NaN in a Debug build; checked in Release");
#else
            checkNotANumberFromTheHost();
#endif
            checkStateRoundTrip();
        }

        checkEditor();
        checkManyInstances();

        // Frees the shared instance while the loader and the report still exist.
        first.reset();
        return report.getNumFailures();
    }

private:
    // Reports a failure itself, so callers that get nullptr can just return. It needs the
    // description that checkLoading fills in; before that there is nothing to instantiate.
    Instance create (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = loader.create (description, sampleRate, blockSize, error);

        if (instance == nullptr)
            report.fail ("instantiate", error);

        return instance;
    }

    bool checkLoading()
    {
        juce::String error;

        if (! loader.describe (options.bundlePath, description, error))
        {
            report.fail ("load", error);
            return false;
        }

        // This instance lives until the end of run() and is shared by the checks; those that need
        // a fresh state create their own.
        first = create();

        if (first == nullptr)
            return false;

        report.pass ("load", "\"" + description.fileOrIdentifier + "\" instantiated through JUCE's " + formatName + " hosting");
        return true;
    }

    // A stale copy of the plug-in in a standard folder can shadow the
    // bundle under test, so the check names the binary that really runs.
    void checkBinaryLocation()
    {
        // Mapped paths have their symbolic links resolved, so a bundle given as a link is followed
        // to its target before the comparison; otherwise the right binary would look like another
        // copy.
        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (options.bundlePath).getLinkedTarget();
        juce::StringArray fromBundle;

        for (const auto& path : ProcessProbe::mappedFiles())
            if (juce::File (path).isAChildOf (bundle))
                fromBundle.add (path);

        report.expect (! fromBundle.isEmpty(), "binary",
                       fromBundle.isEmpty() ? "no file of " + bundle.getFullPathName() + " is mapped: another copy was loaded"
                                            : "runs " + fromBundle.joinIntoString (", "));
    }

    void checkIdentity()
    {
        const auto name = first->getName();
        report.expect (name == ExpectedPlugin::name, "name",
                       "getName \"" + name + "\", description \"" + description.name + "\"");
    }

    // A VST3 host lists the programs that the edit controller announces;
    // an LV2 host lists the bundle's presets (see check-presets).
    void checkPrograms()
    {
        if (formatName == "VST3")
            checkVst3ProgramLists (juce::File::getCurrentWorkingDirectory().getChildFile (options.bundlePath), report);
    }

    void checkBuses()
    {
        juce::StringArray found;

        // Collected for the report whether the check passes or not, so that a wrong layout can be
        // read from the failure line.
        for (const auto isInput : { true, false })
            for (int i = 0; i < first->getBusCount (isInput); ++i)
                if (const auto* bus = first->getBus (isInput, i))
                    found.add (juce::String (isInput ? "in" : "out") + " \"" + bus->getName() + "\" "
                               + bus->getCurrentLayout().getDescription());

        const auto stereo = juce::AudioChannelSet::stereo();
        // The bus counts are tested first, so that the layouts of bus 0 are compared only when
        // there is such a bus. The channel totals then confirm that the instance as a whole has
        // two in and two out.
        const auto ok = first->getBusCount (true) == 1 && first->getBusCount (false) == 1
                        && first->getChannelLayoutOfBus (true, 0) == stereo
                        && first->getChannelLayoutOfBus (false, 0) == stereo
                        && first->getTotalNumInputChannels() == 2 && first->getTotalNumOutputChannels() == 2;

        report.expect (ok, "buses", found.joinIntoString ("; "));
    }

    // Compares the listed parameters with the expected ones in both directions: each expected one
    // has to be present under its name, and each listed one has to be expected or the bypass. The
    // result decides whether run() goes on to the parameter checks.
    bool checkParameterList()
    {
        const auto& parameters = first->getParameters();
        const auto inPluginOrder = formatName == "VST3";
        juce::StringArray names, problems;
        juce::Array<juce::AudioProcessorParameter*> found;

        for (auto* parameter : parameters)
            names.add (parameter->getName (64));

        for (int i = 0; i < ExpectedPlugin::numParameters; ++i)
        {
            const auto& expected = ExpectedPlugin::parameters[i];
            // VST3 is held to the exact position, without the fallback that ours() has, so that a
            // reordered list is an error there. LV2 is looked up by URI, as its order carries no
            // meaning.
            auto* parameter = inPluginOrder ? parameterAt (*first, i) : findByLv2Uri (*first, expected.id);
            // A missing parameter is stored as nullptr; that does no harm to the search below,
            // which asks for parameters that exist.
            found.add (parameter);

            if (parameter == nullptr)
                problems.add (juce::String (inPluginOrder ? "nothing at index " + juce::String (i) : "no URI ending in :" + juce::String (expected.id)));
            else if (parameter->getName (64) != expected.name)
                problems.add (juce::String (expected.id) + " is named \"" + parameter->getName (64) + "\", not \"" + expected.name + "\"");
        }

        // The VST3 and LV2 wrappers add a bypass of their own; any other
        // extra parameter is one that the plug-in does not declare.
        for (auto* parameter : parameters)
            if (! found.contains (parameter) && parameter != first->getBypassParameter())
                problems.add ("unexpected parameter \"" + parameter->getName (64) + "\" at index " + juce::String (parameter->getParameterIndex()));

        report.expect (problems.isEmpty(), inPluginOrder ? "parameters in order" : "parameters by URI",
                       juce::String (parameters.size()) + " listed: " + names.joinIntoString (", ")
                           + (problems.isEmpty() ? juce::String() : " -- " + problems.joinIntoString ("; ")));
        return problems.isEmpty();
    }

    void checkChoiceTexts()
    {
        auto* type = ours (*first, 0);
        juce::StringArray texts;
        auto ok = true;

        for (int i = 0; i < ExpectedPlugin::numTypes; ++i)
        {
            // Choices are spread evenly over 0 to 1, so entry i sits at i / (numTypes - 1): with
            // five entries, entry 1 is at 0.25 and entry 4 at 1.0.
            const auto text = type->getText ((float) i / (float) (ExpectedPlugin::numTypes - 1), 64);
            texts.add (text);
            ok = ok && text == ExpectedPlugin::typeNames[i];
        }

        report.expect (ok, "TYPE texts", texts.joinIntoString (", "));
    }

    void checkRanges()
    {
        for (int i = 0; i < ExpectedPlugin::numParameters; ++i)
        {
            const auto& expected = ExpectedPlugin::parameters[i];
            auto* parameter = ours (*first, i);
            // getText converts a value without setting it, so both ends can be read while the
            // parameter keeps its default for checkDefaults.
            const auto low = parameter->getText (0.0f, 64);
            const auto high = parameter->getText (1.0f, 64);
            const auto ok = sameUnits (i, unitsFromText (i, low), expected.start)
                            && sameUnits (i, unitsFromText (i, high), expected.end);

            report.expect (ok, juce::String ("range ") + expected.id,
                           "\"" + low + "\" to \"" + high + "\", expected " + unitsText (i, expected.start)
                               + " to " + unitsText (i, expected.end));
        }
    }

    // Reads the current values of the shared instance, which are the defaults only as long as no
    // earlier check has set a parameter.
    void checkDefaults()
    {
        juce::StringArray shown, problems;

        for (int i = 0; i < ExpectedPlugin::numParameters; ++i)
        {
            const auto& expected = ExpectedPlugin::parameters[i];
            const auto text = ours (*first, i)->getCurrentValueAsText();
            shown.add (juce::String (expected.id) + " " + text);

            if (! sameUnits (i, unitsFromText (i, text), expected.defaultValue))
                problems.add (juce::String (expected.id) + " should be " + unitsText (i, expected.defaultValue));
        }

        report.expect (problems.isEmpty(), "defaults",
                       shown.joinIntoString (", ") + (problems.isEmpty() ? juce::String() : " -- " + problems.joinIntoString ("; ")));
    }

    // Long decay, large size, everything on: the busiest setting.
    void setDemandingValues (juce::AudioPluginInstance& plugin)
    {
        const std::pair<const char*, const char*> values[] = { { "CHARACTER", "50" }, { "WET", "100" }, { "DRY", "50" }, { "DECAY", "2" }, { "SIZE", "100" }, { "LPFREQ", "120" }, { "LPON", "1" } };
        // Each text goes through the format's own conversion, so the numbers are in the
        // parameters' units. The change reaches the plug-in with the next block, which the caller
        // has to run.
        for (const auto& [id, text] : values)
            setByText (*ours (plugin, ExpectedPlugin::indexOf (id)), text);
    }

    // Plays 20 streams through the shared instance, four rates times five block sizes, and
    // prepares and releases it around each. The values are set again every time, because the
    // stream before has changed the type.
    void checkProcessingMatrix()
    {
        constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
        constexpr int sizes[] = { 1, 64, 512, 4096, 0 }; // 0: a varying size up to 1024

        for (const auto rate : rates)
        {
            for (const auto size : sizes)
            {
                // The plug-in is prepared for the largest block it will get; a size of 0 would
                // promise it no frames at all.
                const auto maxBlock = size == 0 ? 1024 : size;
                const auto label = juce::String (rate / 1000.0, 1) + " kHz, " + (size == 0 ? juce::String ("varying 0-1024") : juce::String (size));

                first->setRateAndBufferSizeDetails (rate, maxBlock);
                first->prepareToPlay (rate, maxBlock);
                setDemandingValues (*first);

                // Every type in turn within the stream, so each one runs at
                // every rate and block size, and type changes happen mid-stream.
                StreamRun stream;
                stream.sampleRate = rate;
                stream.feedSeconds = 0.6;
                stream.tailSeconds = 0.2;
                stream.nextBlockSize = size == 0 ? varyingBlocks (maxBlock, (juce::int64) rate) : fixedBlocks (size);

                auto* type = ours (*first, 0);
                const auto feedFrames = (juce::int64) (stream.feedSeconds * rate);
                // No type has this index, so the first block sets type 0 even if the stream before
                // ended on another one.
                int currentType = -1;

                stream.beforeBlock = [&] (juce::int64 done) {
                    // Splits the fed part evenly among the types. With 4 types and 28800 fed
                    // frames, frame 14400 gives 14400 * 4 / 28800 = 2. During the tail the
                    // quotient reaches the number of types or more, and jmin holds it at the last
                    // one; jmax keeps the divisor from being 0.
                    const auto wanted = (int) juce::jmin ((juce::int64) ExpectedPlugin::numTypes - 1,
                                                          done * ExpectedPlugin::numTypes / juce::jmax ((juce::int64) 1, feedFrames));
                    // Set only on a change, as a block size of 1 calls this for each frame. The
                    // assignment inside the index remembers the new type.
                    if (wanted != currentType)
                        setByText (*type, ExpectedPlugin::typeNames[currentType = wanted]);
                };

                const auto stats = stream.run (*first, maxBlock);
                first->releaseResources();

                // Finite output alone would also fit silence, so there has to be energy both while
                // noise is fed and after it stops, when a reverb still rings. The peak limit
                // catches a feedback that grows without yet overflowing.
                const auto ok = stats.allFinite && stats.peak < 64.0f && stats.energyWhileFed > 0.0 && stats.energyAfterFeed > 0.0;
                report.expect (ok, "process " + label,
                               juce::String (stats.allFinite ? "finite" : "NOT FINITE") + ", peak " + juce::String (stats.peak, 3)
                                   + ", tail energy " + juce::String (stats.energyAfterFeed, 3) + " over " + juce::String (stats.framesOut) + " frames");
            }
        }
    }

    // Lets one thread play, a second one change the parameters and this one run the message loop,
    // all on the shared instance for two seconds. The plug-in has to stay finite throughout and
    // still take a normal value afterwards. It leaves the other parameters at random values.
    void checkParametersFromAnotherThread()
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 256;
        first->setRateAndBufferSizeDetails (rate, blockSize);
        first->prepareToPlay (rate, blockSize);

        std::atomic<bool> stop { false };
        std::atomic<int> changes { 0 };
        StreamStats worst;
        // Like worst, this is a plain variable: the audio thread alone touches it while it runs,
        // and this thread reads it after the join.
        juce::int64 blocks = 0;

        std::thread audio ([&] {
            while (! stop.load())
            {
                StreamRun stream;
                stream.sampleRate = rate;
                stream.feedSeconds = 0.25;
                // The running block count serves as the seed, so successive streams don't repeat
                // the same noise.
                stream.seed = blocks;
                stream.nextBlockSize = fixedBlocks (blockSize);
                const auto stats = stream.run (*first, blockSize);
                // Keeps the worst result of all streams: one stream with a bad sample makes it
                // false for good, and the peak can only rise.
                worst.allFinite = worst.allFinite && stats.allFinite;
                worst.peak = juce::jmax (worst.peak, stats.peak);
                // Integer division drops a last partial block, so the reported number is
                // approximate.
                blocks += stats.framesOut / blockSize;
            }
        });

        std::thread automation ([&] {
            juce::Random random (99);

            while (! stop.load())
            {
                // Random normalised values go to each parameter in turn, the type included,
                // without waiting for a block in between.
                for (int i = 0; i < ExpectedPlugin::numParameters; ++i)
                    ours (*first, i)->setValueNotifyingHost (random.nextFloat());

                changes += ExpectedPlugin::numParameters;
                std::this_thread::yield();
            }
        });

        // The message thread keeps running, as in a host, while both work.
        const auto until = juce::Time::getMillisecondCounterHiRes() + 2000.0;

        while (juce::Time::getMillisecondCounterHiRes() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        // Both loops look at the flag once per round, so the joins wait for the stream or the
        // round in progress. The instance may be used from this thread again only after both.
        stop = true;
        audio.join();
        automation.join();

        // The values must still be settable and read back afterwards.
        auto* wet = ours (*first, ExpectedPlugin::indexOf ("WET"));
        setByText (*wet, "33");
        deliverParameterChanges (*first, rate, blockSize);
        const auto wetAfter = wet->getCurrentValueAsText();
        first->releaseResources();

        const auto ok = worst.allFinite && worst.peak < 64.0f && sameUnits (2, unitsFromText (2, wetAfter), 33.0f);
        report.expect (ok, "parameters from another thread",
                       juce::String (changes.load()) + " changes during " + juce::String (blocks) + " blocks, output "
                           + (worst.allFinite ? "finite" : "NOT FINITE") + ", peak " + juce::String (worst.peak, 3)
                           + ", WET set to 33 afterwards reads \"" + wetAfter + "\"");
    }

    // A host can hand a parameter NaN: VST3 through setParamNormalized,
    // LV2 as the float of a patch:Set, and JUCE's hosting passes it on as
    // it comes. The reverb must keep sounding, and the value the host
    // reads back must become a number again.
    void checkNotANumberFromTheHost()
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 256;

        // Each parameter gets an instance of its own, so a NaN that stuck in one run can't disturb
        // the next or the shared instance.
        for (const auto* id : { "DECAY", "WET" })
        {
            auto plugin = create (rate, blockSize);

            if (plugin == nullptr)
                return;

            plugin->setRateAndBufferSizeDetails (rate, blockSize);
            plugin->prepareToPlay (rate, blockSize);
            setDemandingValues (*plugin);

            auto* parameter = ours (*plugin, ExpectedPlugin::indexOf (id));
            juce::int64 seed = 1;

            // Noise in blocks while the message thread runs, as in a host.
            auto play = [&] (double seconds) {
                StreamRun stream;
                stream.sampleRate = rate;
                stream.feedSeconds = seconds;
                stream.seed = seed++;
                stream.nextBlockSize = fixedBlocks (blockSize);
                const auto stats = stream.run (*plugin, blockSize);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                return stats;
            };

            play (0.5);
            // Taken after half a second of playing, when the values set above have reached the
            // plug-in; this is the value that has to survive.
            const auto before = parameter->getCurrentValueAsText();
            parameter->setValue (std::numeric_limits<float>::quiet_NaN());

            bool allFinite = true;
            double waitedSeconds = 0.0;

            // Waits until the host reads a number again, at most about 3 s of fed audio: 0.05 s a
            // round makes some 60 rounds. The time counted is that of the audio, not of the clock.
            while (! std::isfinite (parameter->getValue()) && waitedSeconds < 3.0)
            {
                // play stands to the left of && on purpose: on the right it would be skipped once
                // allFinite is false, and no more blocks would reach the plug-in.
                allFinite = play (0.05).allFinite && allFinite;
                waitedSeconds += 0.05;
            }

            const auto readBack = parameter->getValue();
            // One more second after the wait shows that the reverb still sounds, and not just that
            // it avoids NaN.
            const auto after = play (1.0);
            allFinite = allFinite && after.allFinite;
            const auto index = ExpectedPlugin::indexOf (id);
            auto held = unitsFromText (index, parameter->getCurrentValueAsText());
            auto readsBackANumber = std::isfinite (readBack);

            // An LV2's parameters are control ports, whose values are the host's
            // own: the host reads back the NaN it wrote, and the plug-in ignores
            // it and keeps its value, as the state it saves shows.
            if (formatName == "LV2")
            {
                const auto saved = readSavedDocument (formatName, *plugin);
                const auto it = saved.values.find (id);
                // A document that can't be read, or one without this parameter, gives NaN instead
                // of a value that might match by chance.
                held = saved.ok && it != saved.values.end() ? it->second.getFloatValue() : std::numeric_limits<float>::quiet_NaN();
                readsBackANumber = true;
            }

            // Four things have to hold together: finite output throughout, sound after the wait, a
            // number for the host to read and the same value as before the NaN. A plug-in that
            // fell back to some default would fail the last one.
            const auto ok = allFinite && after.energyWhileFed > 0.0 && readsBackANumber
                            && sameUnits (index, held, unitsFromText (index, before));

            report.expect (ok, juce::String ("NaN on ") + id,
                           juce::String ("output ") + (allFinite ? "finite" : "NOT FINITE") + ", energy of the next second "
                               + juce::String (after.energyWhileFed, 3) + "; reads back " + juce::String (readBack)
                               + " (\"" + parameter->getCurrentValueAsText() + "\", before \"" + before + "\"), the plug-in holds "
                               + juce::String (held) + ", after about "
                               + juce::String (waitedSeconds, 2) + " s");
            plugin->releaseResources();
        }
    }

    // The plug-in writes its factory presets when it is constructed; the
    // host applies one of them through the parameters, as a user would
    // by typing its values, and names it as the current preset. A saves,
    // the block goes back into A with the name, and a fresh B restores
    // it: both must then hold, save and play the same.
    void checkStateRoundTrip()
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;

        // The folder is filled when an instance is constructed, which the shared instance has done
        // by now.
        const auto presetFile = findFactoryPreset();
        const auto presetName = presetFile.getFileNameWithoutExtension();
        const auto presetDocument = juce::JSON::parse (presetFile);
        const auto presetParameters = presetDocument.getProperty ("parameters", {});
        // A plain pointer into the object that presetParameters holds, so that variable has to
        // outlive its use. It is nullptr when the file is missing, is no JSON or has no
        // "parameters" object.
        const auto* presetValues = presetParameters.getDynamicObject();

        if (presetValues == nullptr)
        {
            report.fail ("state", "no readable factory preset in " + presetFile.getParentDirectory().getFullPathName());
            return;
        }

        auto a = create (rate, blockSize);
        auto b = create (rate, blockSize);

        if (a == nullptr || b == nullptr)
            return;

        a->prepareToPlay (rate, blockSize);
        applyThroughParameters (*a, *presetValues, presetName, rate, blockSize);

        SavedDocument named;

        // The reason has already been reported there, and without a saved state there is nothing
        // to restore into the second instance.
        if (! saveUnderPresetName (*a, presetName, named))
            return;

        // The second instance takes no preset through its parameters; whatever it holds afterwards
        // can only come from the restored block.
        b->prepareToPlay (rate, blockSize);
        checkFreshInstanceRestores (*a, *b, named, presetName, rate, blockSize);
        checkSameOutput (*a, *b, rate, blockSize);
    }

    /** "Hall - Cathedral" from the factory folder, or any other preset
        there if it is missing. */
    juce::File findFactoryPreset()
    {
        const auto factory = ExpectedPlugin::presetsFolder().getChildFile ("Factory");
        const auto presetFiles = factory.findChildFiles (juce::File::findFiles, false, "*.json");
        report.expect (presetFiles.size() == 24, "factory presets written",
                       juce::String (presetFiles.size()) + " files in " + factory.getFullPathName());

        const auto presetFile = factory.getChildFile ("Hall - Cathedral.json");
        // With no preset at all the missing file is returned anyway, so that the caller's failure
        // message can name the folder.
        return presetFile.existsAsFile() || presetFiles.isEmpty() ? presetFile : presetFiles.getFirst();
    }

    // Works in two passes: it sets all values, runs one block to deliver them, then reads each one
    // back as text. Reading inside the first loop would come before the plug-in had seen the
    // change.
    void applyThroughParameters (juce::AudioPluginInstance& plugin, const juce::DynamicObject& presetValues,
                                 const juce::String& presetName, double rate, int blockSize)
    {
        std::map<int, float> presetUnits;

        for (const auto& [key, value] : presetValues.getProperties())
        {
            // Keys that are no expected parameter give a negative index and are passed over.
            const auto index = ExpectedPlugin::indexOf (key.toString());

            if (index >= 0)
            {
                // Snapped to the interval, as the plug-in's own parameter does.
                const auto range = ExpectedPlugin::parameters[index].range();
                // The preset stores normalised values. In a linear 0 to 100 range with steps of 1,
                // a stored 0.333 becomes 33.3 and then 33, which is what the parameter should
                // show; without the snapping the comparison below would expect 33.3.
                presetUnits[index] = range.snapToLegalValue (range.convertFrom0to1 ((float) (double) value));
                setByText (*ours (plugin, index), unitsText (index, presetUnits[index]));
            }
        }

        deliverParameterChanges (plugin, rate, blockSize);

        juce::StringArray mismatched;

        for (const auto& [index, units] : presetUnits)
            if (! sameUnits (index, unitsFromText (index, ours (plugin, index)->getCurrentValueAsText()), units))
                mismatched.add (juce::String (ExpectedPlugin::parameters[index].id) + " shows \""
                                + ours (plugin, index)->getCurrentValueAsText() + "\", wanted " + unitsText (index, units));

        // The count makes a preset that lacks a parameter fail, which the list of mismatches alone
        // would not notice.
        report.expect (presetUnits.size() == (size_t) ExpectedPlugin::numParameters && mismatched.isEmpty(),
                       "preset applied", "\"" + presetName + "\" through the parameters" + (mismatched.isEmpty() ? juce::String() : ": " + mismatched.joinIntoString ("; ")));
    }

    /** Saves, gives the saved block the preset name and restores it into
        the same instance, as a host restoring an edited session would;
        named is then what the instance saves. */
    bool saveUnderPresetName (juce::AudioPluginInstance& plugin, const juce::String& presetName, SavedDocument& named)
    {
        const auto saved = readSavedDocument (formatName, plugin);

        // A layout that is wrong or lacks a parameter ends the check here, since the steps below
        // edit this very block.
        if (! report.expect (saved.ok && saved.values.size() == (size_t) ExpectedPlugin::numParameters,
                             "state block layout",
                             saved.ok ? juce::String (saved.ownBlock.getSize()) + " bytes, \"VC2!\", length = size - 9, zero at the end; "
                                            + describeValues (saved.values)
                                      : saved.problem))
            return false;

        juce::MemoryBlock edited;
        juce::String problem;

        // The edited block is put back inside the format's own wrapper, because
        // setStateInformation expects the state in the form the host got it.
        if (! PluginStateBlock::replace (formatName, saved.hostState, withCurrentPreset (saved.ownBlock, presetName), edited, problem))
        {
            report.fail ("state", problem);
            return false;
        }

        plugin.setStateInformation (edited.getData(), (int) edited.getSize());
        // Saved anew instead of reusing the edited block, so the name has to pass through the
        // plug-in and come out again.
        named = readSavedDocument (formatName, plugin);

        report.expect (named.ok && named.currentPreset == presetName && named.numPresetAttributes == 1,
                       "state keeps current preset",
                       "restored with \"" + presetName + "\", saves \"" + named.currentPreset + "\" ("
                           + juce::String (named.numPresetAttributes) + " attribute)");
        // A wrong name is reported above but doesn't stop the round trip: the parameter values can
        // still be compared with the second instance.
        return true;
    }

    void checkFreshInstanceRestores (juce::AudioPluginInstance& a, juce::AudioPluginInstance& b, const SavedDocument& named,
                                     const juce::String& presetName, double rate, int blockSize)
    {
        b.setStateInformation (named.hostState.getData(), (int) named.hostState.getSize());
        // The first instance has run one such block after its values were set, so this also keeps
        // the two histories alike for checkSameOutput.
        deliverParameterChanges (b, rate, blockSize);
        const auto savedByB = readSavedDocument (formatName, b);

        juce::StringArray differences;

        for (int i = 0; i < ExpectedPlugin::numParameters; ++i)
        {
            const auto va = ours (a, i)->getValue();
            const auto vb = ours (b, i)->getValue();

            // Compares the normalised values with a small tolerance for the format's conversions;
            // the saved texts below have to be equal.
            if (std::abs (va - vb) > 1.0e-6f)
                differences.add (juce::String (ExpectedPlugin::parameters[i].id) + " " + juce::String (va) + " vs " + juce::String (vb));
        }

        // Checks both sides of the plug-in: what the host reads from the parameters and what the
        // second instance writes into its own state. Either could be right while the other is
        // stale.
        report.expect (differences.isEmpty() && savedByB.ok && savedByB.values == named.values,
                       "state restores parameters",
                       differences.isEmpty() ? "host values and saved values equal: " + describeValues (savedByB.values)
                                             : differences.joinIntoString ("; "));

        report.expect (savedByB.ok && savedByB.currentPreset == presetName && savedByB.numPresetAttributes == 1,
                       "state restores current preset", "fresh instance saves \"" + savedByB.currentPreset + "\"");
    }

    // Same settings, same history, same input: the same output.
    void checkSameOutput (juce::AudioPluginInstance& a, juce::AudioPluginInstance& b, double rate, int blockSize)
    {
        std::vector<float> outA, outB;

        using Run = std::pair<juce::AudioPluginInstance*, std::vector<float>*>;

        // One loop serves both instances, so that they go through the same calls in the same
        // order.
        for (auto [plugin, out] : { Run { &a, &outA }, Run { &b, &outB } })
        {
            // Released and prepared again right before the stream, so that both start it from a
            // fresh preparation.
            plugin->releaseResources();
            plugin->prepareToPlay (rate, blockSize);
            StreamRun stream;
            stream.sampleRate = rate;
            stream.feedSeconds = 1.0;
            stream.tailSeconds = 1.0;
            stream.nextBlockSize = fixedBlocks (blockSize);
            stream.capture = out;
            stream.run (*plugin, blockSize);
            plugin->releaseResources();
        }

        size_t differing = 0;
        float largest = 0.0f, outputPeak = 0.0f;

        // Stops at the shorter output; a difference in length is caught by the size comparison
        // below.
        for (size_t i = 0; i < juce::jmin (outA.size(), outB.size()); ++i)
        {
            // Counts bit-for-bit differences of value, without tolerance. The largest difference
            // doesn't decide anything; it tells the reader of a failure whether it is rounding or
            // another sound.
            differing += juce::exactlyEqual (outA[i], outB[i]) ? 0u : 1u;
            largest = juce::jmax (largest, std::abs (outA[i] - outB[i]));
            outputPeak = juce::jmax (outputPeak, std::abs (outA[i]));
        }

        // The peak has to be above zero, as two silent outputs would be equal as well.
        report.expect (outA.size() == outB.size() && differing == 0 && outputPeak > 0.0f, "state gives same output",
                       juce::String ((juce::int64) outA.size()) + " samples, " + juce::String ((juce::int64) differing)
                           + " differ (largest difference " + juce::String (largest) + "), output peak " + juce::String (outputPeak, 3));
    }

    void checkEditor()
    {
        if (! options.withEditor)
        {
            report.skip ("editor", "left out on request (--no-editor)");
            return;
        }

        EditorCheckOptions editorOptions;
        editorOptions.cycles = options.editorCycles;
        editorOptions.screenshot = options.screenshot;
        // The editor belongs to the shared instance, which holds the values the earlier checks
        // left behind.
        checkEditorCycles (*first, report, editorOptions);
    }

    // Creates, plays and frees instances one at a time while the shared instance stays alive, so
    // the plug-in's one-time setup is not repeated in the figures. A failed creation ends the loop
    // and shows as created being below count.
    void checkManyInstances()
    {
        const auto count = options.instanceCount;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::int64 residentAfterTen = 0;
        int created = 0, clean = 0;

        for (int i = 0; i < count; ++i)
        {
            auto instance = create();

            if (instance == nullptr)
                break;

            ++created;
            instance->prepareToPlay (48000.0, 512);
            StreamRun stream;
            // One block of 512 frames at 48 kHz, enough to make the instance process something.
            stream.feedSeconds = 512.0 / 48000.0;
            stream.nextBlockSize = fixedBlocks (512);
            const auto stats = stream.run (*instance, 512);
            instance->releaseResources();
            instance.reset();

            clean += stats.allFinite ? 1 : 0;

            // Index 9 is the tenth instance, measured after it was freed; by then caches and pools
            // filled on first use are part of the base.
            if (i == 9)
                residentAfterTen = ProcessProbe::residentKiB();
        }

        const auto growthKiB = ProcessProbe::residentKiB() - residentAfterTen;
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        // Memory that grows with every instance is a leak; a little growth
        // after the first ten is allocator noise.
        constexpr juce::int64 allowedGrowthKiB = 16 * 1024;
        // With ten instances or fewer the growth says nothing, so it isn't judged: below ten the
        // base is still 0 and the growth would be the whole resident memory. With 50, it covers
        // the last 40.
        report.expect (created == count && clean == count && (count <= 10 || growthKiB < allowedGrowthKiB),
                       juce::String (count) + " instances",
                       juce::String (created) + " created, processed and destroyed in " + juce::String (seconds, 1)
                           + " s; resident memory grew " + juce::String (growthKiB / 1024.0, 1) + " MiB from the 10th to the last (limit "
                           + juce::String (allowedGrowthKiB / 1024) + " MiB)");
    }

    // Held by reference, so the caller's options have to outlive the validator. It also has to
    // stay first, since formatName is initialised from it and report from formatName, in the order
    // of declaration.
    const ValidationOptions& options;
    const juce::String formatName;
    CheckReport report;
    PluginLoader loader;
    juce::PluginDescription description;
    // Declared after the loader, so that it is destroyed before it if run() returns early.
    Instance first;
};
} // namespace

// The options outlive the validator, which exists just for this call. The result is the number of
// failed checks, 0 when none did.
int validateBundle (const ValidationOptions& options)
{
    Validator validator (options);
    return validator.run();
}

} // namespace plughost
