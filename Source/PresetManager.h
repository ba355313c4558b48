#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <mutex>

/** Owns the preset files: where they live, which exist, which one is current,
    and the save / load / delete / step operations the page calls.

    Preset files are one-line JSON documents holding normalised parameter
    values. The presets folder has a "Factory" subfolder (rewritten by every
    new processor) and a "User" subfolder (written by savePreset). Nothing is
    cached: every call reads the folders again.

    Names arrive from the web page, so every operation that turns a name into
    a file first checks that it is a plain file base name (see isValidPresetName).
*/
class BrisquelPresetManager
{
public:
    /** One entry of the factory table: "Category - Name" and the normalised
        value of each parameter, keyed (and therefore written) in ID order. */
    struct FactoryPresetDef
    {
        juce::String name;
        std::map<juce::String, float> parameters;
    };

    BrisquelPresetManager (juce::AudioProcessorValueTreeState& state, const juce::String& pluginNameToUse);

    /** The presets folder. Nothing is created. */
    juce::File getPresetsDirectory() const;

    /** Names of every preset in both subfolders, sorted without regard to case. */
    juce::StringArray getPresetList() const;

    bool isFactoryPreset (const juce::String& name) const;
    bool savePreset (const juce::String& name);
    bool applyPresetJson (const juce::var& presetJson);
    bool loadPreset (const juce::String& name);
    bool loadPresetFromFile (const juce::File& file);
    bool deletePreset (const juce::String& name);

    juce::String getCurrentPreset() const;
    juce::String selectNextPreset() const;
    juce::String selectPreviousPreset() const;

    /** Replaces the current preset name (the session state restores it). */
    void setCurrentPresetName (const juce::String& newName);

    /** True when the name can safely become a file name inside a presets
        subfolder: not empty, no path separator, no control character, not
        "." or "..". */
    static bool isValidPresetName (const juce::String& name);

    /** The one-line JSON text of a preset document, as both writers store it. */
    static juce::String toPresetFileText (const juce::var& document);

    juce::AudioProcessorValueTreeState& apvts;
    const juce::String pluginName;

private:
    // The host's state thread and the message thread both read and replace
    // the name; the lock keeps a save and a restore from tearing it.
    mutable std::mutex nameLock;
    juce::String currentPresetName { "Default" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisquelPresetManager)
};
