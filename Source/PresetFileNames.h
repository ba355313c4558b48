// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** How preset files are named inside the presets folder. Users and hosts
    find the files by these names, and the manager, the factory writer and
    the file dialogs must agree on them, so they are written once, here.
*/
namespace fernwell::presetFiles
{
/** Rewritten by every new processor; a preset here is a factory preset. */
inline constexpr const char* factoryFolderName = "Factory";

/** What the user saves. */
inline constexpr const char* userFolderName = "User";

/** A preset's file is its name followed by this. */
inline constexpr const char* extension = ".json";

/** The pattern that matches preset files, for folder searches and dialogs. */
inline juce::String wildcard() { return juce::String ("*") + extension; }
} // namespace fernwell::presetFiles
