// SPDX-License-Identifier: AGPL-3.0-or-later
// The 24 factory presets and the writer that puts them on disk at every
// construction of the processor. The table is built for the call and dropped
// again: once written, the files are the only copy the plug-in reads.

#include "FactoryPresetTable.h"
#include "ParameterTable.h"
#include "PresetFileNames.h"
#include "PluginProcessor.h"

namespace
{
using FactoryPresetDef = BrisquelPresetManager::FactoryPresetDef;

// TYPE's normalised value for each category: the choice index divided by 5.
constexpr float booth = 0.0f, room = 0.2f, hall = 0.4f, spring = 0.6f, plate = 0.8f, ambient = 1.0f;

FactoryPresetDef preset (const char* name, float type, float character, float wet, float dry,
                         float decay, float size, float lpFreq, float lpOn)
{
    namespace ids = fernwell::parameterIDs;
    // clang-format off
    return { name, { { ids::type, type }, { ids::character, character }, { ids::wet, wet }, { ids::dry, dry },
                     { ids::decay, decay }, { ids::size, size }, { ids::lpFreq, lpFreq }, { ids::lpOn, lpOn } } };
    // clang-format on
}
} // namespace

std::vector<FactoryPresetDef> createFactoryPresetTable()
{
    // clang-format off
    return {
        //       name                          TYPE     CHAR   WET    DRY    DECAY  SIZE   LPFREQ LPON
        preset ("Booth - Vocal Booth",         booth,   0.5f,  0.2f,  1.0f,  0.33f, 0.3f,  0.47f, 0.0f),
        preset ("Booth - Drum Close",          booth,   0.35f, 0.15f, 1.0f,  0.2f,  0.2f,  0.26f, 1.0f),
        preset ("Booth - Tight Room",          booth,   0.5f,  0.25f, 1.0f,  0.4f,  0.4f,  0.47f, 0.0f),
        preset ("Booth - Whisper",             booth,   0.7f,  0.3f,  1.0f,  0.25f, 0.15f, 0.47f, 0.0f),
        preset ("Room - Small Room",           room,    0.5f,  0.25f, 1.0f,  0.33f, 0.35f, 0.47f, 0.0f),
        preset ("Room - Live Room",            room,    0.45f, 0.35f, 1.0f,  0.5f,  0.55f, 0.47f, 0.0f),
        preset ("Room - Studio A",             room,    0.55f, 0.3f,  1.0f,  0.45f, 0.5f,  0.47f, 0.0f),
        preset ("Room - Jazz Club",            room,    0.4f,  0.4f,  1.0f,  0.55f, 0.6f,  0.26f, 1.0f),
        preset ("Hall - Concert Hall",         hall,    0.5f,  0.35f, 1.0f,  0.6f,  0.75f, 0.47f, 0.0f),
        preset ("Hall - Cathedral",            hall,    0.45f, 0.45f, 0.85f, 0.8f,  0.9f,  0.21f, 1.0f),
        preset ("Hall - Theater",              hall,    0.55f, 0.3f,  1.0f,  0.55f, 0.65f, 0.47f, 0.0f),
        preset ("Hall - Ballroom",             hall,    0.6f,  0.4f,  1.0f,  0.7f,  0.8f,  0.47f, 0.0f),
        preset ("Spring - Vintage Spring",     spring,  0.45f, 0.35f, 1.0f,  0.5f,  0.5f,  0.47f, 0.0f),
        preset ("Spring - Surf Guitar",        spring,  0.6f,  0.45f, 1.0f,  0.55f, 0.55f, 0.47f, 0.0f),
        preset ("Spring - Dub Echo",           spring,  0.35f, 0.5f,  0.9f,  0.65f, 0.6f,  0.32f, 1.0f),
        preset ("Spring - Twang",              spring,  0.7f,  0.4f,  1.0f,  0.45f, 0.45f, 0.47f, 0.0f),
        preset ("Plate - Studio Plate",        plate,   0.55f, 0.3f,  1.0f,  0.5f,  0.55f, 0.47f, 0.0f),
        preset ("Plate - Shimmer Plate",       plate,   0.7f,  0.4f,  1.0f,  0.65f, 0.7f,  0.47f, 0.0f),
        preset ("Plate - Vocal Plate",         plate,   0.5f,  0.25f, 1.0f,  0.45f, 0.5f,  0.47f, 0.0f),
        preset ("Plate - Lush Plate",          plate,   0.45f, 0.45f, 0.95f, 0.7f,  0.75f, 0.26f, 1.0f),
        preset ("Ambient - Pad Wash",          ambient, 0.4f,  0.5f,  0.8f,  0.75f, 0.85f, 0.26f, 1.0f),
        preset ("Ambient - Infinite Drone",    ambient, 0.35f, 0.6f,  0.6f,  1.0f,  1.0f,  0.21f, 1.0f),
        preset ("Ambient - Ethereal",          ambient, 0.55f, 0.55f, 0.75f, 0.8f,  0.9f,  0.47f, 0.0f),
        preset ("Ambient - Cloud Nine",        ambient, 0.5f,  0.65f, 0.7f,  0.85f, 0.95f, 0.32f, 1.0f),
    };
    // clang-format on
}

void FernwellAudioProcessor::initializeFactoryPresets()
{
    const auto table = createFactoryPresetTable();

    const auto factoryFolder = presetManager.getPresetsDirectory().getChildFile (fernwell::presetFiles::factoryFolderName);
    factoryFolder.createDirectory();

    // Every file is written afresh, whatever it holds, so one that the user
    // edited is back in its table form. Each write replaces the file whole
    // (through a temporary file of its own and a rename), so instances
    // constructed at the same time, in one process or several, never leave a
    // file half written or missing. Failures are not reported: the instance
    // works without them.
    for (const auto& entry : table)
    {
        const BrisquelPresetManager::ParameterValues values (entry.parameters.begin(), entry.parameters.end());
        const auto document = BrisquelPresetManager::createPresetDocument (values, presetManager.pluginName, true);
        const auto text = BrisquelPresetManager::toPresetFileText (document);
        const auto file = factoryFolder.getChildFile (entry.name + fernwell::presetFiles::extension);

        BrisquelPresetManager::replaceFileAtomically (file, text);
    }

    BrisquelPresetManager::logLine ("Factory presets initialized: " + juce::String ((int) table.size()));
}
