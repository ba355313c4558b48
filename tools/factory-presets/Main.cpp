// SPDX-License-Identifier: AGPL-3.0-or-later
// fernwell-factory-presets: turns the factory preset table into the presets
// that hosts list in their own preset menus. Run by the build.
//
//   fernwell-factory-presets lv2 BUNDLE      adds the presets to a built LV2 bundle, and
//                                            completes its description (Lv2Description.h)
//   fernwell-factory-presets vst3 FOLDER     writes each preset as the VST3 preset file "<name>.vstpreset"
//   fernwell-factory-presets states FOLDER   writes each preset's state block as "<name>.state"
//
// Each state is what the plug-in itself saves once that preset is loaded, so
// a host that restores it gets the parameters and the preset's name together.
// Constructing the processor writes the factory preset files into the data
// folder; the build points HOME and XDG_DATA_HOME into the build tree.

#include "FactoryPresetTable.h"
#include "Lv2Description.h"
#include "Lv2PresetDocuments.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "Vst3PresetFile.h"

#include <cstdio>
#include <cstring>

namespace
{
struct PresetState
{
    juce::String name;
    juce::MemoryBlock block;
    std::vector<Lv2PresetDocuments::PortValue> portValues; // the parameters, by ID, in their own units
};

void fail (const juce::String& message)
{
    std::fprintf (stderr, "fernwell-factory-presets: %s\n", message.toRawUTF8());
}

bool collectStates (std::vector<PresetState>& states)
{
    FernwellAudioProcessor processor;

    for (const auto& entry : createFactoryPresetTable())
    {
        if (! processor.presetManager.loadPreset (entry.name))
        {
            fail ("the plug-in cannot load its factory preset \"" + entry.name + "\"");
            return false;
        }

        PresetState state { entry.name, {}, {} };
        processor.getStateInformation (state.block);

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
                state.portValues.push_back ({ ranged->getParameterID(), ranged->convertFrom0to1 (ranged->getValue()) });

        states.push_back (std::move (state));
    }

    return true;
}

bool replaceFile (const juce::File& file, const juce::String& text)
{
    if (file.replaceWithText (text, false, false, "\n"))
        return true;

    fail ("cannot write " + file.getFullPathName());
    return false;
}

bool complete (const juce::File& file, const juce::String& text, const Lv2Description::Additions& additions, juce::String& completed)
{
    const auto result = Lv2Description::complete (text, JucePlugin_LV2URI, additions);

    if (! result.ok())
    {
        fail ("cannot complete " + file.getFullPathName() + ": " + result.problem);
        return false;
    }

    completed = result.text;
    return true;
}

int writeLv2Bundle (const juce::File& bundle, const std::vector<PresetState>& states)
{
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    const auto dspFile = bundle.getChildFile ("dsp.ttl");

    if (! manifestFile.existsAsFile() || ! dspFile.existsAsFile())
    {
        fail ("no manifest.ttl or dsp.ttl in " + bundle.getFullPathName() + " (the framework's manifest writer runs first)");
        return 1;
    }

    const juce::String pluginUri (JucePlugin_LV2URI);
    std::vector<Lv2PresetDocuments::Preset> presets;

    for (const auto& state : states)
        presets.push_back ({ state.name, state.block.toBase64Encoding(), state.portValues });

    // Hosts that sort plug-ins by class read it from the manifest before
    // they load anything else; the licence belongs with the rest of the
    // plug-in's description.
    namespace ids = fernwell::parameterIDs;
    const Lv2Description::Additions inManifest { Lv2Description::reverbPluginClass, {}, {} };
    const Lv2Description::Additions inDsp { Lv2Description::reverbPluginClass,
                                            Lv2Description::licence,
                                            { { ids::wet, Lv2Description::percent },
                                              { ids::dry, Lv2Description::percent },
                                              { ids::size, Lv2Description::percent },
                                              { ids::lpFreq, Lv2Description::hertz } } };

    juce::String manifest, dsp;

    if (! complete (manifestFile, Lv2PresetDocuments::manifestWithPresets (manifestFile.loadFileAsString(), pluginUri, presets),
                    inManifest, manifest)
        || ! complete (dspFile, dspFile.loadFileAsString(), inDsp, dsp))
        return 1;

    const auto stateTexts = Lv2PresetDocuments::presetStates (pluginUri, pluginUri + ":StateString", presets);

    return replaceFile (bundle.getChildFile (Lv2PresetDocuments::presetsFileName), stateTexts)
                   && replaceFile (dspFile, dsp)
                   && replaceFile (manifestFile, manifest)
               ? 0
               : 1;
}

// Each file holds what the VST3 client saves for the block, so writing it
// needs neither a host nor the built VST3.
juce::MemoryBlock vst3PresetFor (const PresetState& state)
{
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
    Vst3PresetFile::ClassId classId {};
    std::memcpy (classId.data(), id.data(), classId.size());
    return Vst3PresetFile::write (classId, Vst3PresetFile::componentState (state.block));
}

int writeFiles (const juce::File& folder, const std::vector<PresetState>& states, const juce::String& extension)
{
    if (! folder.createDirectory())
    {
        fail ("cannot create " + folder.getFullPathName());
        return 1;
    }

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + extension))
        file.deleteFile();

    for (const auto& state : states)
    {
        const auto file = folder.getChildFile (state.name + extension);
        const auto data = extension == ".state" ? state.block : vst3PresetFor (state);

        if (! file.replaceWithData (data.getData(), data.getSize()))
        {
            fail ("cannot write " + file.getFullPathName());
            return 1;
        }
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::String command (argc == 3 ? argv[1] : "");

    if (command != "lv2" && command != "vst3" && command != "states")
    {
        std::fputs ("usage: fernwell-factory-presets lv2 BUNDLE | vst3 FOLDER | states FOLDER\n", stderr);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // A line for each preset loaded would only bury the build's own output.
    BrisquelPresetManager::setLogging (false);
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));

    std::vector<PresetState> states;

    if (! collectStates (states))
        return 1;

    if (command == "lv2")
        return writeLv2Bundle (target, states);

    return writeFiles (target, states, command == "vst3" ? ".vstpreset" : ".state");
}
