// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PresetSelection.h"

#include "PresetFileNames.h"

namespace fernwell::render
{
namespace
{
/** Why a preset file did not load: the manager refused to read it, or what
    it read is not a preset document. */
juce::String whyNotLoaded (const juce::File& file)
{
    juce::String text;
    // Reads the file again, because the failed load reports only true or false; the text itself is
    // not used, only whether it could be read.
    const auto refusal = BrisquelPresetManager::readPresetFileText (file, text);

    if (refusal != BrisquelPresetManager::FileRefusal::none)
        return file.getFullPathName() + " " + BrisquelPresetManager::describe (refusal);

    return file.getFullPathName() + " is damaged (not a preset document)";
}
} // namespace

MaybeProblem loadNamedPreset (BrisquelPresetManager& presets, const juce::String& name)
{
    const auto names = presets.getPresetList();
    // An exact match wins, so when two presets differ only in case, each can still be picked by
    // its own spelling.
    auto listed = names.contains (name) ? name : juce::String();

    if (listed.isEmpty())
    {
        juce::StringArray matches;

        for (const auto& candidate : names)
            if (candidate.equalsIgnoreCase (name.trim()))
                matches.add (candidate);

        // No match and several matches are both refused: with "Hall" and "HALL" listed, "hall"
        // finds two and loads neither.
        if (matches.size() != 1)
            return usageProblem ("unknown preset \"" + name + "\"; list the presets with --list-presets");

        // From here on the listed spelling is used, since the file name below is built from it and
        // a file system may tell case apart.
        listed = matches[0];
    }

    if (! presets.loadPreset (listed))
    {
        // The file loadPreset reads: the Factory folder's if it has one.
        const auto folder = presets.getPresetsDirectory();
        const auto fileName = listed + presetFiles::extension;
        const auto factoryFile = folder.getChildFile (presetFiles::factoryFolderName).getChildFile (fileName);
        const auto file = factoryFile.existsAsFile() ? factoryFile
                                                     : folder.getChildFile (presetFiles::userFolderName).getChildFile (fileName);

        return failureProblem ("the preset \"" + listed + "\" could not be loaded: its file " + whyNotLoaded (file));
    }

    return {};
}

MaybeProblem loadPresetFile (BrisquelPresetManager& presets, const juce::File& file)
{
    // Checked first so that a mistyped path gets a plain message instead of the reason
    // whyNotLoaded() would work out.
    if (! file.existsAsFile())
        return failureProblem ("preset file " + file.getFullPathName() + " does not exist");

    if (! presets.loadPresetFromFile (file))
        return failureProblem ("preset file " + whyNotLoaded (file));

    return {};
}
} // namespace fernwell::render
