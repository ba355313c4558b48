// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace fernwell::test
{
/** The temporary folder that HOME points at for this test process. */
extern std::filesystem::path privateHome;

/** Where the presets live under that home on Linux (XDG_DATA_HOME/Fernwell/Presets). */
juce::File presetsRoot();
} // namespace fernwell::test
