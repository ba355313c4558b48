// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FactoryPresetFiles.h"

#include "CheckReport.h"
#include "ExpectedPlugin.h"
#include "PluginLoader.h"
#include "PluginStateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace plughost
{

namespace
{
// Turns the plug-in's state blocks into VST3 preset files, and checks that presets loaded the
// host's way set what the factory files say. Both commands load the plug-in through loadPlugin and
// push state into it through restoreOwnBlock, which swaps only the inner block of the host's
// state. The check runs in a fixed order for each preset: move every value away, load the preset,
// save the state, compare it with the factory values. Comparisons are made in the parameters' own
// units, so the normalised numbers in the factory files are converted as they are read.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using Values = std::map<juce::String, float>; // parameter ID -> value in its own units

// Returns null, with the reason on stderr, if the bundle cannot be described or instantiated.
// Otherwise the plug-in is already prepared for playing.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (PluginLoader& loader, const juce::String& bundle)
{
    juce::PluginDescription description;
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    if (loader.describe (bundle, description, error))
        plugin = loader.create (description, sampleRate, blockSize, error);

    if (plugin == nullptr)
        std::fprintf (stderr, "cannot load %s: %s\n", bundle.toRawUTF8(), error.toRawUTF8());
    else
        plugin->prepareToPlay (sampleRate, blockSize);

    return plugin;
}

// The VST3 client extension, the way a VST3 host reads and writes preset files.
struct Vst3PresetAccess final : juce::ExtensionsVisitor
{
    // One visitor serves both directions: an empty toLoad asks the client for its current preset,
    // a filled one hands that data over. For a plug-in that is not a VST3 this is not called, and
    // preset stays empty and loaded false.
    void visitVST3Client (const VST3Client& client) override
    {
        found = true;
        preset = toLoad.isEmpty() ? client.getPreset() : juce::MemoryBlock();
        loaded = ! toLoad.isEmpty() && client.setPreset (toLoad);
    }

    juce::MemoryBlock toLoad, preset;
    bool found = false, loaded = false;
};

// Restores the plug-in's own block through the format's host state, as a
// host does when it reopens a session that holds it.
bool restoreOwnBlock (const juce::String& formatName, juce::AudioPluginInstance& plugin,
                      const juce::MemoryBlock& ownBlock, juce::String& problem)
{
    juce::MemoryBlock hostState, edited;
    // The plug-in's present state serves as the template, so the format's wrapping around the
    // block stays what the host code expects.
    plugin.getStateInformation (hostState);

    // On failure the plug-in has not been touched, and problem is left for the caller to print.
    if (! PluginStateBlock::replace (formatName, hostState, ownBlock, edited, problem))
        return false;

    plugin.setStateInformation (edited.getData(), (int) edited.getSize());
    return true;
}

//==============================================================================
juce::File factoryFolder()
{
    return ExpectedPlugin::presetsFolder().getChildFile ("Factory");
}

// A normalised value in a parameter's own units, as the plug-in stores it.
float ownUnits (const ExpectedPlugin::Parameter& parameter, float normalised)
{
    const auto range = parameter.range();
    // Skew is undone first, then the result is snapped to the interval. For DECAY, 0.5 becomes 0.5
    // to the power 1/1.585, about 0.646, then 0.5 + 1.5 * 0.646 = 1.469, which snaps to 1.47. For
    // WET, with no skew, 0.25 is simply 25.
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

/** Every factory preset file's values in own units, by preset name. */
std::map<juce::String, Values> readFactoryFiles (CheckReport& report)
{
    std::map<juce::String, Values> presets;

    for (const auto& file : factoryFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        // Text that is not valid JSON gives a void value, and looking up a name in that is void
        // again, so a broken file ends as "0 of the parameters" rather than a crash.
        const auto parameters = juce::JSON::parse (file.loadFileAsString())["parameters"];
        Values values;

        // Only the known IDs are looked up, so additional keys in a file go unnoticed.
        for (const auto& parameter : ExpectedPlugin::parameters)
            if (const auto value = parameters[parameter.id]; ! value.isVoid())
                values[parameter.id] = ownUnits (parameter, (float) value);

        report.expect ((int) values.size() == ExpectedPlugin::numParameters, "factory file " + file.getFileName(),
                       juce::String ((int) values.size()) + " of the parameters");
        // Kept even when incomplete: the preset is still loaded later, and each absent value is
        // then reported as "none".
        presets[file.getFileNameWithoutExtension()] = values;
    }

    return presets;
}

/** A block whose every value lies at the other end of its range from the
    preset's, under a name no preset has: a preset that fails to set a
    value, or its name, leaves this one showing. */
juce::MemoryBlock farFrom (const Values& preset)
{
    juce::XmlElement document ("Parameters");
    document.setAttribute ("currentPreset", "(moved away)");

    for (const auto& parameter : ExpectedPlugin::parameters)
    {
        // The end is picked by which half the value lies in, so it is at least half the range
        // away. WET at 25 is below 50 and moves to 100; DRY at 100 moves to 0; SIZE at exactly 50
        // moves to 0. A parameter the preset lacks goes to its start.
        const auto middle = 0.5f * (parameter.start + parameter.end);
        const auto it = preset.find (parameter.id);
        auto* child = document.createNewChildElement ("PARAM");
        child->setAttribute ("id", parameter.id);
        child->setAttribute ("value", it != preset.end() && it->second < middle ? parameter.end : parameter.start);
    }

    return PluginStateBlock::encode (document.toString (juce::XmlElement::TextFormat().singleLine()));
}

/** The plug-in's current preset name and values, from the state it saves. */
bool readState (const juce::String& formatName, juce::AudioPluginInstance& plugin,
                juce::String& presetName, Values& values, juce::String& problem)
{
    juce::MemoryBlock hostState, ownBlock;
    juce::String xmlText;
    // Undoes the layers in turn: the format's host state, the plug-in's own block inside it, then
    // the XML text inside that.
    plugin.getStateInformation (hostState);

    if (! PluginStateBlock::extract (formatName, hostState, ownBlock, problem)
        || ! PluginStateBlock::decode (ownBlock, xmlText, problem))
        return false;

    const auto document = juce::parseXML (xmlText);

    if (document == nullptr)
    {
        problem = "the saved state is not XML";
        return false;
    }

    // Empty if the attribute is absent, which then fails the name comparison.
    presetName = document->getStringAttribute ("currentPreset");

    // Entries are added without clearing the map, so the caller has to pass an empty one. The
    // numbers are already in own units and need no conversion.
    for (const auto* child : document->getChildWithTagNameIterator ("PARAM"))
        values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");

    return true;
}

void checkLoadedPreset (CheckReport& report, const juce::String& formatName, juce::AudioPluginInstance& plugin,
                        const juce::String& name, const Values& expected)
{
    juce::String presetName, problem;
    Values values;

    // An unreadable state fails under the preset's own name, and nothing is compared.
    if (! readState (formatName, plugin, presetName, values, problem))
    {
        report.fail ("preset " + name, problem);
        return;
    }

    juce::StringArray wrong;

    for (const auto& parameter : ExpectedPlugin::parameters)
    {
        const auto want = expected.find (parameter.id);
        const auto got = values.find (parameter.id);

        // Looking for an absent entry first keeps the iterators from being dereferenced at end().
        // The tolerance for WET is 0.05 + 0.01, so 25.05 still counts as 25 while 25.1 does not.
        if (want == expected.end() || got == values.end() || ! parameter.sameValue (want->second, got->second))
            wrong.add (juce::String (parameter.id) + " " + (got == values.end() ? juce::String ("missing") : juce::String (got->second))
                       + " (preset: " + (want == expected.end() ? juce::String ("none") : juce::String (want->second)) + ")");
    }

    // Name and values are judged together, since a preset may set all its values and still leave
    // the old name showing.
    report.expect (presetName == name && wrong.isEmpty(), "preset " + name,
                   "current preset \"" + presetName + "\"" + (wrong.isEmpty() ? juce::String (", all values") : ", " + wrong.joinIntoString (", ")));
}

// Compares the two name lists in both directions, so that the report can say which names are
// absent and which are foreign.
void checkSameNames (CheckReport& report, const juce::StringArray& offered, const std::map<juce::String, Values>& factory)
{
    juce::StringArray missing, unknown;

    for (const auto& [name, values] : factory)
        if (! offered.contains (name))
            missing.add (name);

    for (const auto& name : offered)
        if (factory.count (name) == 0)
            unknown.add (name);

    // The count catches duplicates: A, A, B offered against files A and B has nothing missing or
    // unknown, but 3 is not 2. No factory files at all is a failure too, as two empty lists would
    // otherwise agree.
    report.expect (! factory.empty() && missing.isEmpty() && unknown.isEmpty() && offered.size() == (int) factory.size(),
                   "preset list",
                   juce::String (offered.size()) + " presets offered, " + juce::String ((int) factory.size()) + " factory files"
                       + (missing.isEmpty() ? juce::String() : "; missing: " + missing.joinIntoString (", "))
                       + (unknown.isEmpty() ? juce::String() : "; not factory presets: " + unknown.joinIntoString (", ")));
}
} // namespace

//==============================================================================
int runVst3PresetsCommand (const juce::StringArray& arguments)
{
    if (arguments.size() != 3)
    {
        std::fputs ("usage: fernwell-plugin-host vst3-presets VST3 STATES OUT\n", stderr);
        // Exit code 2 means wrong usage, 1 a failed run.
        return 2;
    }

    PluginLoader loader;
    const auto plugin = loadPlugin (loader, arguments[0]);

    if (plugin == nullptr)
        return 1;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative paths start at the working directory; getChildFile takes an absolute path as it is.
    const auto states = cwd.getChildFile (arguments[1]).findChildFiles (juce::File::findFiles, false, "*.state");
    const auto out = cwd.getChildFile (arguments[2]);

    if (states.isEmpty() || ! out.createDirectory())
    {
        std::fprintf (stderr, "vst3-presets: no state blocks in %s, or %s cannot be created\n",
                      arguments[1].toRawUTF8(), out.getFullPathName().toRawUTF8());
        return 1;
    }

    // Presets from an earlier run would otherwise stay beside the new ones, and check-presets
    // would offer their names. They are deleted only once there are states to replace them with.
    for (const auto& old : out.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    for (const auto& stateFile : states)
    {
        juce::MemoryBlock ownBlock;
        juce::String problem;
        // Made afresh for each state, so a preset from the previous round cannot be written under
        // this name. Its toLoad stays empty, which makes the visit read.
        Vst3PresetAccess access;

        // The restore has to succeed before the client is asked, because the client returns
        // whatever the plug-in currently holds.
        if (stateFile.loadFileAsData (ownBlock) && restoreOwnBlock ("VST3", *plugin, ownBlock, problem))
            plugin->getExtensions (access);

        const auto presetFile = out.getChildFile (stateFile.getFileNameWithoutExtension() + ".vstpreset");

        // An empty preset stands for any earlier step that failed: unreadable file, refused block
        // or no VST3 client. The run stops here and leaves the files already written in place.
        if (access.preset.isEmpty() || ! presetFile.replaceWithData (access.preset.getData(), access.preset.getSize()))
        {
            std::fprintf (stderr, "vst3-presets: no preset file for %s %s\n",
                          stateFile.getFileName().toRawUTF8(), problem.toRawUTF8());
            return 1;
        }
    }

    return 0;
}

int runCheckPresetsCommand (const juce::StringArray& arguments)
{
    // The format decides how many arguments are required, so it is worked out before the count is
    // checked. Indexing an empty StringArray gives an empty string, not an error.
    const auto formatName = PluginLoader::formatNameFor (arguments[0]);

    if (arguments.size() != (formatName == "VST3" ? 2 : 1))
    {
        std::fputs ("usage: fernwell-plugin-host check-presets LV2-BUNDLE | VST3-BUNDLE PRESET-FOLDER\n", stderr);
        return 2;
    }

    CheckReport report (formatName);
    PluginLoader loader;
    const auto plugin = loadPlugin (loader, arguments[0]);

    if (plugin == nullptr)
        return 1;

    // Read after the plug-in has been created, because creating an instance is what writes these
    // files.
    const auto factory = readFactoryFiles (report);

    // Each preset is loaded into a plug-in whose every value and whose name
    // were moved away from the preset's first.
    const auto load = [&] (const juce::String& name, auto&& loadPreset) {
        // A name without a factory file has nothing to be compared with; checkSameNames has
        // already failed it.
        const auto expected = factory.find (name);

        if (expected == factory.end())
            return;

        juce::String problem;

        // If the values cannot be moved away the preset is not loaded, since a match would then
        // prove nothing. When loadPreset returns false it has reported the failure itself.
        if (! restoreOwnBlock (formatName, *plugin, farFrom (expected->second), problem))
            report.fail ("preset " + name, "cannot move the values away first: " + problem);
        else if (loadPreset())
            checkLoadedPreset (report, formatName, *plugin, name, expected->second);
    };

    juce::StringArray offered;

    if (formatName == "LV2")
    {
        // LV2 hosting offers the bundle's presets as programs and applies
        // one through lilv's state API.
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            offered.add (plugin->getProgramName (i));

        checkSameNames (report, offered, factory);

        // setCurrentProgram returns no result, so the lambda claims success and leaves the verdict
        // to the state read back afterwards.
        for (int i = 0; i < offered.size(); ++i)
            load (offered[i], [&] { plugin->setCurrentProgram (i); return true; });
    }
    else
    {
        // The file names without their extension serve as preset names, which is how vst3-presets
        // named them.
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            offered.add (file.getFileNameWithoutExtension());

        checkSameNames (report, offered, factory);

        for (const auto& name : offered)
        {
            load (name, [&] {
                Vst3PresetAccess access;
                // A file that cannot be read leaves toLoad empty, so the visit only reads, loaded
                // stays false and the check below fails.
                folder.getChildFile (name + ".vstpreset").loadFileAsData (access.toLoad);
                plugin->getExtensions (access);
                return report.expect (access.loaded, "preset file " + name, "the VST3 client's setPreset accepted it");
            });
        }
    }

    // Failures from reading the factory files and from the name lists count here as well as those
    // of single presets.
    return report.getNumFailures() == 0 ? 0 : 1;
}

} // namespace plughost
