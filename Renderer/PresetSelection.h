// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Problem.h"

#include "PresetManager.h"

namespace fernwell::render
{
/** Loads --preset NAME through the preset manager. The name may differ from
    the listed one in case only ("hall - cathedral"). A name that no preset
    has is a usage problem; a listed preset that does not load is a failure. */
MaybeProblem loadNamedPreset (BrisquelPresetManager& presets, const juce::String& name);

/** Loads --preset-file PATH through the preset manager. */
MaybeProblem loadPresetFile (BrisquelPresetManager& presets, const juce::File& file);
} // namespace fernwell::render
