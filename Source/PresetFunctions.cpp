// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PresetFunctions.h"

#include "PresetFileNames.h"

namespace fernwell::presetFunctions
{
namespace
{
/** The first argument as text, or nothing when the page passed no argument. */
std::optional<juce::String> nameArgument (const Arguments& args)
{
    // An empty string passed by the page still counts as an argument and goes on to the manager;
    // only a missing one stops here, before element 0 of an empty array is touched.
    if (args.isEmpty())
        return std::nullopt;

    return args.getReference (0).toString();
}

// Only composes the path, from the same constant the manager uses when saving, so the save dialog
// starts where saved presets end up.
juce::File userFolder (const BrisquelPresetManager& manager)
{
    return manager.getPresetsDirectory().getChildFile (presetFiles::userFolderName);
}

// Shared by both dialogs: finish turns the chosen file into an answer and completion delivers it.
// The slot has to own the chooser because this function returns while the dialog is still open.
void launch (std::unique_ptr<juce::FileChooser>& slot,
             std::unique_ptr<juce::FileChooser> chooser,
             int flags,
             std::function<juce::var (const juce::File&)> finish,
             Completion completion)
{
    // Assigning destroys the previous chooser, whose pending callback is
    // dropped with it, before the new dialog opens.
    slot = std::move (chooser);
    // Both callables are moved into the callback since the parameters are gone by the time it
    // runs; capturing them by reference would leave it dangling.
    slot->launchAsync (flags, [resultFor = std::move (finish), reply = std::move (completion)] (const juce::FileChooser& closed) {
        reply (resultFor (closed.getResult()));
    });
}
} // namespace

juce::var savePreset (BrisquelPresetManager& manager, const Arguments& args)
{
    const auto name = nameArgument (args);
    // The && matters: the optional is dereferenced only when it holds a name, and the resulting
    // bool becomes the var.
    return name.has_value() && manager.savePreset (*name);
}

juce::var loadPreset (BrisquelPresetManager& manager, const Arguments& args)
{
    const auto name = nameArgument (args);
    return name.has_value() && manager.loadPreset (*name);
}

juce::var deletePreset (BrisquelPresetManager& manager, const Arguments& args)
{
    const auto name = nameArgument (args);
    return name.has_value() && manager.deletePreset (*name);
}

juce::var isFactoryPreset (const BrisquelPresetManager& manager, const Arguments& args)
{
    const auto name = nameArgument (args);
    return name.has_value() && manager.isFactoryPreset (*name);
}

juce::var getPresetList (const BrisquelPresetManager& manager)
{
    juce::Array<juce::var> names;

    for (const auto& name : manager.getPresetList())
        names.add (name);

    // An array even when empty: the page tells "no presets" from "no answer".
    return names;
}

juce::var getCurrentPreset (const BrisquelPresetManager& manager)
{
    return manager.getCurrentPreset();
}

juce::var selectNextPreset (const BrisquelPresetManager& manager)
{
    // Wraps around: with three presets and the last one current, (2 + 1) % 3 gives index 0, the
    // first name.
    return manager.selectNextPreset();
}

juce::var selectPreviousPreset (const BrisquelPresetManager& manager)
{
    return manager.selectPreviousPreset();
}

juce::var makeDialogResult (bool success, const juce::String& name)
{
    juce::DynamicObject::Ptr result (new juce::DynamicObject());
    result->setProperty ("success", success);
    result->setProperty ("name", name);
    // The var takes its own reference to the object, which keeps it alive after the local pointer
    // lets go.
    return juce::var (result.get());
}

std::unique_ptr<juce::FileChooser> createSaveChooser (const BrisquelPresetManager& manager)
{
    return std::make_unique<juce::FileChooser> ("Save Preset", userFolder (manager), presetFiles::wildcard(), true, false, nullptr);
}

std::unique_ptr<juce::FileChooser> createLoadChooser (const BrisquelPresetManager& manager)
{
    return std::make_unique<juce::FileChooser> ("Load Preset", manager.getPresetsDirectory(), presetFiles::wildcard(), true, false, nullptr);
}

juce::var finishSaveDialog (BrisquelPresetManager& manager, const juce::File& chosen)
{
    if (chosen == juce::File())
        return makeDialogResult (false, {});

    // The manager appends the extension itself, so it is removed here. Everything from the last
    // dot goes: "Hall.json" and "Hall.v2" both save as "Hall".
    const auto name = chosen.getFileNameWithoutExtension();
    // A refused save still reports the attempted name, next to a false success flag.
    return makeDialogResult (manager.savePreset (name), name);
}

juce::var finishLoadDialog (BrisquelPresetManager& manager, const juce::File& chosen)
{
    // A cancelled dialog and a vanished file get the same answer, and neither reaches the manager,
    // so no log line is written.
    if (chosen == juce::File() || ! chosen.existsAsFile())
        return makeDialogResult (false, {});

    const auto loaded = manager.loadPresetFromFile (chosen);
    // Unlike a save, a failed load returns an empty name.
    return makeDialogResult (loaded, loaded ? chosen.getFileNameWithoutExtension() : juce::String());
}

void openSaveDialog (std::unique_ptr<juce::FileChooser>& slot, BrisquelPresetManager& manager, Completion completion)
{
    launch (
        slot, createSaveChooser (manager), saveChooserFlags,
        [&manager] (const juce::File& chosen) { return finishSaveDialog (manager, chosen); },
        std::move (completion));
}

void openLoadDialog (std::unique_ptr<juce::FileChooser>& slot, BrisquelPresetManager& manager, Completion completion)
{
    launch (
        slot, createLoadChooser (manager), loadChooserFlags,
        [&manager] (const juce::File& chosen) { return finishLoadDialog (manager, chosen); },
        std::move (completion));
}
} // namespace fernwell::presetFunctions
