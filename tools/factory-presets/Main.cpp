// SPDX-License-Identifier: AGPL-3.0-or-later
// fernwell-factory-presets: turns the factory preset table into the presets
// that hosts list in their own preset menus. Run by the build.
//
//   fernwell-factory-presets lv2 BUNDLE      adds the presets to a built LV2 bundle
//   fernwell-factory-presets states FOLDER   writes each preset's state block as "<name>.state"
//
// Each state is what the plug-in itself saves once that preset is loaded, so
// a host that restores it gets the parameters and the preset's name together.
// Constructing the processor writes the factory preset files into the data
// folder; the build points HOME and XDG_DATA_HOME into the build tree.

#include "FactoryPresetTable.h"
#include "Lv2PresetDocuments.h"
#include "PluginProcessor.h"

#include <cstdio>

namespace
{
    struct PresetState
    {
        juce::String name;
        juce::MemoryBlock block;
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

            PresetState state { entry.name, {} };
            processor.getStateInformation (state.block);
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

    int writeLv2Presets (const juce::File& bundle, const std::vector<PresetState>& states)
    {
        const auto manifestFile = bundle.getChildFile ("manifest.ttl");

        if (! manifestFile.existsAsFile())
        {
            fail ("no manifest.ttl in " + bundle.getFullPathName() + " (the framework's manifest writer runs first)");
            return 1;
        }

        const juce::String pluginUri (JucePlugin_LV2URI);
        std::vector<Lv2PresetDocuments::Preset> presets;

        for (const auto& state : states)
            presets.push_back ({ state.name, state.block.toBase64Encoding() });

        const auto manifest = Lv2PresetDocuments::manifestWithPresets (manifestFile.loadFileAsString(), pluginUri, presets);
        const auto stateTexts = Lv2PresetDocuments::presetStates (pluginUri, pluginUri + ":StateString", presets);

        return replaceFile (bundle.getChildFile (Lv2PresetDocuments::presetsFileName), stateTexts)
                && replaceFile (manifestFile, manifest) ? 0 : 1;
    }

    int writeStateBlocks (const juce::File& folder, const std::vector<PresetState>& states)
    {
        if (! folder.createDirectory())
        {
            fail ("cannot create " + folder.getFullPathName());
            return 1;
        }

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.state"))
            file.deleteFile();

        for (const auto& state : states)
        {
            const auto file = folder.getChildFile (state.name + ".state");

            if (! file.replaceWithData (state.block.getData(), state.block.getSize()))
            {
                fail ("cannot write " + file.getFullPathName());
                return 1;
            }
        }

        return 0;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 3 || (juce::String (argv[1]) != "lv2" && juce::String (argv[1]) != "states"))
    {
        std::fputs ("usage: fernwell-factory-presets lv2 BUNDLE | states FOLDER\n", stderr);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));

    std::vector<PresetState> states;

    if (! collectStates (states))
        return 1;

    return juce::String (argv[1]) == "lv2" ? writeLv2Presets (target, states)
                                           : writeStateBlocks (target, states);
}
