// SPDX-License-Identifier: AGPL-3.0-or-later
// Preset names arrive from the web page, so they are whatever a script sends.
// Each input is a list of operations, one a line: an operation letter (s save,
// l load, d delete, f isFactoryPreset, n load the next, p load the previous;
// any other byte picks one of these) followed by the name. Whatever the names,
// the manager touches no file outside its presets folder, writes only in the
// User folder, never changes a factory preset, and keeps its promises: a name
// it saved is listed and loads, a name it deleted is gone.

#include "FileAccessWatch.h"
#include "FuzzSupport.h"

#include <cstring>
#include <map>

namespace
{
using namespace fernwell::fuzz;

FernwellAudioProcessor* processor = nullptr;
juce::MemoryBlock defaultState;

struct FileStamp
{
    juce::int64 size;
    juce::Time modified;
    bool operator== (const FileStamp& other) const { return size == other.size && modified == other.modified; }
};

std::map<juce::String, FileStamp> factorySnapshot;

// Files that must outlive every input: one beside the home folder's content,
// one next to the presets folder, one inside it but outside both subfolders.
const char* const sentinelPaths[] { "outside.json", ".local/share/Fernwell/outside.json",
                                    ".local/share/Fernwell/Presets/outside.json" };

juce::File factoryFolder() { return presetsFolder().getChildFile ("Factory"); }
juce::File userFolder() { return presetsFolder().getChildFile ("User"); }

std::map<juce::String, FileStamp> snapshot (const juce::File& folder)
{
    std::map<juce::String, FileStamp> result;

    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        result[file.getFileName()] = { file.getSize(), file.getLastModificationTime() };

    return result;
}

bool isFactoryName (const juce::String& name)
{
    return factorySnapshot.count (name + ".json") > 0;
}

/** A name from the bytes of a line: UTF-8 where the bytes are valid UTF-8,
    otherwise each byte as the character of that code (as a page could send). */
juce::String nameFromBytes (const char* data, size_t size)
{
    if (juce::CharPointer_UTF8::isValidString (data, (int) size))
        return juce::String::fromUTF8 (data, (int) size);

    juce::String name;

    for (size_t i = 0; i < size; ++i)
        name += juce::String::charToString ((juce::juce_wchar) (uint8_t) data[i]);

    return name;
}

juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\" (" + juce::String ((int) name.getNumBytesAsUTF8()) + " bytes)";
}

/** A name that a file system takes as it is: accepted by the manager's own
    check and short enough for any file name limit once ".json" and the
    temporary file's decoration are added. */
bool isPlainShortName (const juce::String& name)
{
    return BrisquelPresetManager::isValidPresetName (name) && name.getNumBytesAsUTF8() <= 200;
}

void runOperation (char op, const juce::String& name)
{
    auto& manager = processor->presetManager;

    switch (op)
    {
        case 's':
        {
            const bool saved = manager.savePreset (name);

            if (saved)
            {
                FUZZ_CHECK (! isFactoryName (name), "saved over the factory preset " + quoted (name));
                FUZZ_CHECK (manager.getPresetList().contains (name), "saved but not listed: " + quoted (name));
                FUZZ_CHECK (manager.getCurrentPreset() == name, "saved but not current: " + quoted (name));
            }
            else
            {
                FUZZ_CHECK (! isPlainShortName (name) || isFactoryName (name), "refused to save " + quoted (name));
            }

            break;
        }

        case 'l':
        {
            const bool exists = isPlainShortName (name)
                                && (factoryFolder().getChildFile (name + ".json").existsAsFile()
                                    || userFolder().getChildFile (name + ".json").existsAsFile());
            const bool loaded = manager.loadPreset (name);

            FUZZ_CHECK (loaded == exists || ! isPlainShortName (name),
                        juce::String (loaded ? "loaded " : "did not load ") + quoted (name));
            FUZZ_CHECK (! loaded || manager.getCurrentPreset() == name, "loaded but not current: " + quoted (name));
            break;
        }

        case 'd':
        {
            const bool wasCurrent = manager.getCurrentPreset() == name;
            const bool deleted = manager.deletePreset (name);

            if (deleted)
            {
                FUZZ_CHECK (! isFactoryName (name), "deleted the factory preset " + quoted (name));
                FUZZ_CHECK (! manager.getPresetList().contains (name), "deleted but still listed: " + quoted (name));
                FUZZ_CHECK (! wasCurrent || manager.getCurrentPreset() == "Default",
                            "deleted the current preset but the name stayed: " + quoted (name));
            }

            break;
        }

        case 'f':
        {
            FUZZ_CHECK (manager.isFactoryPreset (name) == isFactoryName (name), "isFactoryPreset is wrong for " + quoted (name));
            break;
        }

        case 'n':
        case 'p':
        {
            const auto list = manager.getPresetList();
            const auto chosen = op == 'n' ? manager.selectNextPreset() : manager.selectPreviousPreset();

            if (list.isEmpty())
                break;

            FUZZ_CHECK (list.contains (chosen), "stepped to an unlisted name: " + quoted (chosen));
            FUZZ_CHECK (manager.loadPreset (chosen), "a listed name does not load: " + quoted (chosen));
            break;
        }

        default:
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    setUpProcess();
    processor = new FernwellAudioProcessor();
    processor->getStateInformation (defaultState);

    for (const auto* path : sentinelPaths)
        sandboxHome().getChildFile (path).replaceWithText (path);

    factorySnapshot = snapshot (factoryFolder());

    if (factorySnapshot.size() != 24)
        fail ("factorySnapshot.size() == 24", "the processor wrote " + juce::String ((int) factorySnapshot.size()) + " factory files");

    // The watch must see what JUCE does to files, or the property below holds
    // for nothing: a write next to the presets folder has to show up.
    startFileWatch();
    sandboxHome().getChildFile ("watch-check.json").replaceWithText ("{}");
    sandboxHome().getChildFile ("watch-check.json").deleteFile();
    const auto canary = stopFileWatch();
    const auto expected = normalisePath (sandboxHome().getChildFile ("watch-check.json").getFullPathName().toStdString());
    bool sawIt = false;

    for (const auto& access : canary)
        sawIt = sawIt || (access.writes && access.path == expected);

    if (! sawIt)
        fail ("sawIt", "the file watch did not see a file written through juce::File");

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& proc = *processor;
    proc.setStateInformation (defaultState.getData(), (int) defaultState.getSize());

    const auto presetsPath = normalisePath (presetsFolder().getFullPathName().toStdString());
    const auto userPath = normalisePath (userFolder().getFullPathName().toStdString());

    const auto* text = reinterpret_cast<const char*> (data);
    size_t start = 0;
    int operations = 0;

    startFileWatch();

    while (start < size && operations++ < 16)
    {
        const auto* newline = static_cast<const char*> (std::memchr (text + start, '\n', size - start));
        const size_t end = newline != nullptr ? (size_t) (newline - text) : size;

        if (end > start)
        {
            const char letter = text[start];
            const char op = juce::String ("sldfnp").containsChar ((juce::juce_wchar) letter) ? letter : "sldfnp"[(uint8_t) letter % 6];
            runOperation (op, nameFromBytes (text + start + 1, end - start - 1));
        }

        start = end + 1;
    }

    const auto accesses = stopFileWatch();

    auto isWithin = [] (const std::string& path, const std::string& folder) {
        return path == folder || path.rfind (folder + "/", 0) == 0;
    };

    for (const auto& access : accesses)
    {
        // Creating the User folder may create the folders above it, which
        // exist already; everything else that writes stays inside User.
        const bool allowed = access.writes ? (isWithin (access.path, userPath) || (access.function == "mkdir" && isWithin (userPath, access.path)))
                                           : isWithin (access.path, presetsPath);
        FUZZ_CHECK (allowed, juce::String (access.function + " on " + access.path));
    }

    FUZZ_CHECK (snapshot (factoryFolder()) == factorySnapshot, juce::String ("the Factory folder changed"));

    for (const auto* path : sentinelPaths)
        FUZZ_CHECK (sandboxHome().getChildFile (path).loadFileAsString() == path, juce::String ("the file ") + path + " changed");

    // The next input starts with an empty User folder, so the folder never
    // fills and a crash reproduces from its input alone.
    userFolder().deleteRecursively();
    dispatchPendingMessages();
    return 0;
}
