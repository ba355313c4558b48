// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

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

    /** Parameter ID and normalised value, in the order they go into a file. */
    using ParameterValues = std::vector<std::pair<juce::String, float>>;

    BrisquelPresetManager (juce::AudioProcessorValueTreeState& state, const juce::String& pluginNameToUse);

    /** The presets folder. Nothing is created.

        macOS: ~/Library/<plugin>/Presets. Linux: $XDG_DATA_HOME/<plugin>/Presets,
        where XDG_DATA_HOME counts only when it is an absolute path and
        defaults to ~/.local/share. Elsewhere: the user's application-data
        folder, then <plugin>/Presets.
    */
    juce::File getPresetsDirectory() const;

    /** Names of every preset in both subfolders, sorted without regard to case.
        Hidden files and names that no operation would accept are left out, so
        every listed name can be loaded. */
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
        subfolder: not empty, no path separator, no control character, no
        leading "." (a hidden file, and "." and ".."), and nothing the path
        parser would resolve elsewhere (such as a leading "~"). */
    static bool isValidPresetName (const juce::String& name);

    /** A preset document: "parameters" (members in the order given),
        "version", "plugin" and, for factory files only, "factory": true.
        Each value is widened from float to double as it is stored. */
    static juce::var createPresetDocument (const ParameterValues& values, const juce::String& plugin, bool isFactory);

    /** The one-line JSON text of a preset document, as both writers store it. */
    static juce::String toPresetFileText (const juce::var& document);

    /** Replaces the file's text in one step: the text goes into a hidden
        temporary file beside it that no other writer shares (named for this
        process and call, created exclusively), which is then renamed over
        the file. Readers see the old text or the new, never a missing or
        half-written file, even while other threads or processes write the
        same file. False, and no temporary file left, when it failed. */
    static bool replaceFileAtomically (const juce::File& file, const juce::String& text);

    /** Writes "[PresetManager] " and the message as one whole line to standard
        error and flushes it, unless logging was turned off. */
    static void logLine (const juce::String& message);

    /** On by default. Programs that load every preset as a matter of course
        (the build's preset writer) turn it off for the whole process. */
    static void setLogging (bool shouldLog);

    /** The largest preset file that is read. Real ones are a few hundred
        bytes; anything far larger is not a preset, and reading it whole
        could exhaust memory. */
    static constexpr juce::int64 maxPresetFileBytes = 1 << 20;

    /** Why a preset file is not read. */
    enum class FileRefusal
    {
        none,
        missing,
        notRegularFile, // a folder, a FIFO, a device: reading could block or never end
        tooLarge,
        unreadable, // no permission to read it
        unopenable  // the system could not open it for another reason
    };

    /** Reads a preset file's text, refusing what is not a regular file of at
        most maxPresetFileBytes without reading any of it. A FIFO or device is
        recognised without blocking. */
    static FileRefusal readPresetFileText (const juce::File& file, juce::String& text);

    /** Whether readPresetFileText would read the file, without reading it. */
    static FileRefusal checkPresetFile (const juce::File& file);

    /** The reason as the rest of a sentence about the file: "is not a
        regular file", "is larger than … bytes". */
    static juce::String describe (FileRefusal refusal);

    juce::AudioProcessorValueTreeState& apvts;
    const juce::String pluginName;

private:
    juce::File getFactoryFolder() const;
    juce::File getUserFolder() const;
    bool loadPresetFile (const juce::File& file, bool logDamage);

    // The host's state thread and the message thread both read and replace
    // the name; the lock keeps a save and a restore from tearing it.
    mutable std::mutex nameLock;
    juce::String currentPresetName { "Default" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisquelPresetManager)
};
