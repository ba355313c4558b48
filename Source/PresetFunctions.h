// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "PresetManager.h"

#include <memory>

/** What the editor's preset functions answer the web page.

    The editor registers ten native functions; each of them only adapts the
    page's arguments and completion to one of these functions, so every answer
    can be checked without a window. Names arriving from the page reach the
    preset manager unaltered apart from the conversion to text; the manager
    itself refuses names that cannot be a preset file.
*/
namespace fernwell::presetFunctions
{
using Arguments = juce::Array<juce::var>;
using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

//==============================================================================
// Functions that read a preset name from their first argument. Without an
// argument they answer false and leave the manager alone; further arguments
// are ignored, and a first argument that is not a string is converted as
// juce::var converts it.

/** Flag: the current parameters were written as a user preset. */
juce::var savePreset (BrisquelPresetManager&, const Arguments&);

/** Flag: the preset was found and applied. */
juce::var loadPreset (BrisquelPresetManager&, const Arguments&);

/** Flag: the user preset was deleted. */
juce::var deletePreset (BrisquelPresetManager&, const Arguments&);

/** Flag: the Factory folder holds the preset. */
juce::var isFactoryPreset (const BrisquelPresetManager&, const Arguments&);

//==============================================================================
// Functions that read no argument: whatever the page passes is ignored.

/** An array of every preset name, in the manager's order (an empty array when there are none). */
juce::var getPresetList (const BrisquelPresetManager&);

/** The current preset name. */
juce::var getCurrentPreset (const BrisquelPresetManager&);

/** The name after the current one; nothing is loaded. */
juce::var selectNextPreset (const BrisquelPresetManager&);

/** The name before the current one; nothing is loaded. */
juce::var selectPreviousPreset (const BrisquelPresetManager&);

//==============================================================================
// The two file dialogs.

/** The answer of a dialog function: an object with "success" and then "name". */
juce::var makeDialogResult (bool success, const juce::String& name);

inline constexpr int saveChooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
inline constexpr int loadChooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

/** "Save Preset", starting in the User folder (which is not created for it), "*.json", the system's own dialog. */
std::unique_ptr<juce::FileChooser> createSaveChooser (const BrisquelPresetManager&);

/** "Load Preset", starting in the presets folder so that both subfolders show, "*.json", the system's own dialog. */
std::unique_ptr<juce::FileChooser> createLoadChooser (const BrisquelPresetManager&);

/** What the save dialog answers once it has closed with this file (none when cancelled).
    Only the chosen base name is used: the preset always goes into the User folder. */
juce::var finishSaveDialog (BrisquelPresetManager&, const juce::File& chosen);

/** What the load dialog answers once it has closed with this file (none when cancelled).
    The file may be anywhere; it is read, not copied. */
juce::var finishLoadDialog (BrisquelPresetManager&, const juce::File& chosen);

/** Puts a new save chooser into the slot and opens it; the completion gets
    finishSaveDialog's answer when the dialog closes.

    A chooser already in the slot is destroyed first, taking its open dialog
    and its pending completion with it: the page's earlier call then never
    completes. Destroying the slot's owner does the same, which is why the
    completion may refer to the manager (which outlives the editor) but must
    not outlive the chooser.
*/
void openSaveDialog (std::unique_ptr<juce::FileChooser>& slot, BrisquelPresetManager&, Completion);

/** As openSaveDialog, for the load dialog and finishLoadDialog. */
void openLoadDialog (std::unique_ptr<juce::FileChooser>& slot, BrisquelPresetManager&, Completion);
} // namespace fernwell::presetFunctions
