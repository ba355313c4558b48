// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PresetSelection.h"

namespace fernwell::render
{
MaybeProblem loadNamedPreset (BrisquelPresetManager& presets, const juce::String& name)
{
    const auto names = presets.getPresetList();
    auto listed = names.contains (name) ? name : juce::String();

    if (listed.isEmpty())
    {
        juce::StringArray matches;

        for (const auto& candidate : names)
            if (candidate.equalsIgnoreCase (name.trim()))
                matches.add (candidate);

        if (matches.size() != 1)
            return usageProblem ("unknown preset \"" + name + "\"; list the presets with --list-presets");

        listed = matches[0];
    }

    if (! presets.loadPreset (listed))
        return failureProblem ("the preset \"" + listed + "\" could not be loaded (is its file damaged?)");

    return {};
}

MaybeProblem loadPresetFile (BrisquelPresetManager& presets, const juce::File& file)
{
    if (! file.existsAsFile())
        return failureProblem ("preset file " + file.getFullPathName() + " does not exist");

    if (! file.hasReadAccess())
        return failureProblem ("preset file " + file.getFullPathName() + " is not readable");

    if (! presets.loadPresetFromFile (file))
        return failureProblem ("preset file " + file.getFullPathName() + " is not a valid preset");

    return {};
}
} // namespace fernwell::render
