// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PresetManager.h"

#include "PresetFileNames.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

/** Log values can come from outside (a name from the page, a path from the
    open dialog); escaping control characters keeps each entry on one line. */
juce::String escapeControlCharacters (const juce::String& text)
{
    juce::String escaped;
    escaped.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (! isControlCharacter (c))
            escaped += juce::String::charToString (c);
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\t')
            escaped += "\\t";
        else
            escaped += "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2);
    }

    return escaped;
}

/** Checks a name that is about to become a file name, and says why it was
    refused. The empty name is refused without a line: it is what the page
    sends when it has nothing, not an attempt to leave the folder. */
bool acceptName (const juce::String& name)
{
    if (name.isEmpty())
        return false;

    if (BrisquelPresetManager::isValidPresetName (name))
        return true;

    BrisquelPresetManager::logLine ("Invalid preset name: " + escapeControlCharacters (name));
    return false;
}

juce::File fileFor (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + fernwell::presetFiles::extension);
}

bool hasFileFor (const juce::File& folder, const juce::String& name)
{
    return fileFor (folder, name).existsAsFile();
}

/** The folder that holds per-user data for applications on this platform. */
juce::File userDataFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

#if JUCE_MAC
    return home.getChildFile ("Library");
#elif JUCE_LINUX || JUCE_BSD
    // The XDG base-directory rules say a relative XDG_DATA_HOME is invalid
    // and must be ignored.
    if (const char* dataHome = std::getenv ("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/')
        return juce::File (juce::String (juce::CharPointer_UTF8 (dataHome)));

    return home.getChildFile (".local").getChildFile ("share");
#else
    juce::ignoreUnused (home);
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
}
} // namespace

//==============================================================================
BrisquelPresetManager::BrisquelPresetManager (juce::AudioProcessorValueTreeState& state,
                                              const juce::String& pluginNameToUse)
    : apvts (state),
      pluginName (pluginNameToUse)
{
}

namespace
{
std::atomic<bool> loggingOn { true };
}

void BrisquelPresetManager::setLogging (bool shouldLog)
{
    loggingOn = shouldLog;
}

void BrisquelPresetManager::logLine (const juce::String& message)
{
    if (! loggingOn)
        return;

    // One write per line, so that lines from the constructing thread and the
    // message thread never interleave half-way.
    const auto line = "[PresetManager] " + message + "\n";
    std::fwrite (line.toRawUTF8(), 1, line.getNumBytesAsUTF8(), stderr);
    std::fflush (stderr);
}

//==============================================================================
juce::File BrisquelPresetManager::getPresetsDirectory() const
{
    return userDataFolder().getChildFile (pluginName).getChildFile ("Presets");
}

juce::File BrisquelPresetManager::getFactoryFolder() const
{
    return getPresetsDirectory().getChildFile (fernwell::presetFiles::factoryFolderName);
}

juce::File BrisquelPresetManager::getUserFolder() const
{
    return getPresetsDirectory().getChildFile (fernwell::presetFiles::userFolderName);
}

bool BrisquelPresetManager::isValidPresetName (const juce::String& name)
{
    // A leading dot makes a hidden file (and covers "." and ".."): the list
    // skips those, so such a preset would be saved and then never shown.
    if (name.isEmpty() || name.startsWithChar ('.'))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '/' || c == '\\' || isControlCharacter (c))
            return false;
    }

#if ! JUCE_WINDOWS
    // The path parser reads a leading "~" as a home folder and looks the rest
    // up in the system's user database (files, and whatever network service
    // the system names). The probe below refuses such a name too, but only
    // after that lookup, which a page could trigger at will.
    if (name.startsWithChar ('~'))
        return false;
#endif

        // The path parser gives some names a meaning of their own (a leading "~"
        // is a home folder on POSIX, "X:" a drive on Windows). Resolving the file
        // name against a known folder catches every such case at once.
#if JUCE_WINDOWS
    const juce::File probeFolder ("C:\\probe");
#else
    const juce::File probeFolder ("/probe");
#endif
    const auto fileName = name + fernwell::presetFiles::extension;
    const auto probe = probeFolder.getChildFile (fileName);

    return probe.getParentDirectory() == probeFolder && probe.getFileName() == fileName;
}

//==============================================================================
juce::StringArray BrisquelPresetManager::getPresetList() const
{
    juce::StringArray names;

    // Hidden files are skipped: the atomic replace of a preset file goes
    // through a hidden temporary file beside it, which must never be listed.
    auto namesIn = [] (const juce::File& folder) {
        juce::StringArray found;

        if (folder.isDirectory())
            for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                           false, fernwell::presetFiles::wildcard()))
                if (const auto name = file.getFileNameWithoutExtension();
                    isValidPresetName (name) && checkPresetFile (file) == FileRefusal::none)
                    found.add (name);

        return found;
    };

    names.addArray (namesIn (getFactoryFolder()));

    for (const auto& name : namesIn (getUserFolder()))
        names.addIfNotAlreadyThere (name, false);

    names.sort (true);
    return names;
}

bool BrisquelPresetManager::isFactoryPreset (const juce::String& name) const
{
    return acceptName (name) && hasFileFor (getFactoryFolder(), name);
}

//==============================================================================
juce::var BrisquelPresetManager::createPresetDocument (const ParameterValues& values, const juce::String& plugin,
                                                       bool isFactory)
{
    juce::DynamicObject::Ptr parameters (new juce::DynamicObject());

    for (const auto& [id, value] : values)
        parameters->setProperty (id, (double) value);

    juce::DynamicObject::Ptr document (new juce::DynamicObject());
    document->setProperty ("parameters", juce::var (parameters.get()));
    document->setProperty ("version", "1.0.0");
    document->setProperty ("plugin", plugin);

    if (isFactory)
        document->setProperty ("factory", true);

    return juce::var (document.get());
}

juce::String BrisquelPresetManager::toPresetFileText (const juce::var& document)
{
    return juce::JSON::toString (document, true);
}

bool BrisquelPresetManager::replaceFileAtomically (const juce::File& file, const juce::String& text)
{
#if JUCE_WINDOWS
    return file.replaceWithText (text);
#else
    // File::replaceWithText is not enough here: when the target is missing it
    // deletes it once more just before its rename, which can remove the file
    // another writer has just put in place, and its temporary name is only
    // random, not exclusive.
    static std::atomic<unsigned> callCount { 0 };
    const auto prefix = file.getSiblingFile ("." + file.getFileName() + ".tmp-" + juce::String ((int) ::getpid()) + "-")
                            .getFullPathName();

    juce::String temporary;
    int descriptor = -1;

    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporary = prefix + juce::String (callCount.fetch_add (1));
        descriptor = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (descriptor < 0 && errno != EEXIST)
            return false;
    }

    if (descriptor < 0)
        return false;

    const auto* data = text.toRawUTF8();
    auto remaining = text.getNumBytesAsUTF8();

    while (remaining > 0)
    {
        const auto count = ::write (descriptor, data, remaining);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        data += count;
        remaining -= (size_t) count;
    }

    const bool closed = ::close (descriptor) == 0;

    if (remaining == 0 && closed && std::rename (temporary.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;

    ::unlink (temporary.toRawUTF8());
    return false;
#endif
}

bool BrisquelPresetManager::savePreset (const juce::String& name)
{
    if (! acceptName (name))
        return false;

    if (hasFileFor (getFactoryFolder(), name))
    {
        logLine ("Cannot overwrite factory preset: " + name);
        return false;
    }

    const auto userFolder = getUserFolder();
    userFolder.createDirectory();

    ParameterValues values;

    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.emplace_back (ranged->getParameterID(), ranged->getValue());

    const auto text = toPresetFileText (createPresetDocument (values, pluginName, false));

    if (! replaceFileAtomically (fileFor (userFolder, name), text))
        return false;

    setCurrentPresetName (name);
    logLine ("Preset saved: " + name);
    return true;
}

//==============================================================================
bool BrisquelPresetManager::applyPresetJson (const juce::var& presetJson)
{
    if (presetJson.getDynamicObject() == nullptr)
        return false;

    if (auto* parameters = presetJson["parameters"].getDynamicObject())
    {
        for (const auto& [key, value] : parameters->getProperties())
        {
            if (auto* parameter = apvts.getParameter (key.toString()))
            {
                // var's own conversion: numbers as they are, true 1, false and
                // null 0, text by its leading number. Text such as "nan" has
                // no number at its start; it must not reach the engine as NaN.
                const auto number = (double) value;
                parameter->setValueNotifyingHost (std::isnan (number) ? 0.0f : (float) number);
            }
        }
    }

    return true;
}

BrisquelPresetManager::FileRefusal BrisquelPresetManager::checkPresetFile (const juce::File& file)
{
#if JUCE_WINDOWS
    if (! file.existsAsFile())
        return FileRefusal::missing;

    return file.getSize() > maxPresetFileBytes ? FileRefusal::tooLarge : FileRefusal::none;
#else
    struct stat info
    {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == EACCES ? FileRefusal::unreadable : (errno == ENOENT ? FileRefusal::missing : FileRefusal::unopenable);

    if (! S_ISREG (info.st_mode))
        return FileRefusal::notRegularFile;

    return info.st_size > maxPresetFileBytes ? FileRefusal::tooLarge : FileRefusal::none;
#endif
}

BrisquelPresetManager::FileRefusal BrisquelPresetManager::readPresetFileText (const juce::File& file, juce::String& text)
{
    if (const auto refusal = checkPresetFile (file); refusal != FileRefusal::none)
        return refusal;

#if JUCE_WINDOWS
    text = file.loadFileAsString();
    return FileRefusal::none;
#else
    // Checked again on the open file, since the name may have been replaced
    // since: O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (descriptor < 0)
    {
        if (errno == EACCES || errno == EPERM)
            return FileRefusal::unreadable;

        return errno == ENOENT ? FileRefusal::missing : FileRefusal::unopenable;
    }

    const auto refusal = [descriptor]() -> FileRefusal {
        struct stat info
        {};

        if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
            return FileRefusal::notRegularFile;

        return info.st_size > maxPresetFileBytes ? FileRefusal::tooLarge : FileRefusal::none;
    }();

    juce::MemoryBlock data;
    size_t filled = 0;

    if (refusal == FileRefusal::none)
    {
        // One byte more than the limit tells a file that grew past it.
        data.setSize ((size_t) maxPresetFileBytes + 1);

        while (filled < data.getSize())
        {
            const auto count = ::read (descriptor, static_cast<char*> (data.getData()) + filled, data.getSize() - filled);

            if (count < 0 && errno == EINTR)
                continue;

            if (count <= 0)
                break;

            filled += (size_t) count;
        }
    }

    ::close (descriptor);

    if (refusal != FileRefusal::none)
        return refusal;

    if ((juce::int64) filled > maxPresetFileBytes)
        return FileRefusal::tooLarge;

    // Decoded as File::loadFileAsString decodes. The zero after the text keeps
    // the decoder inside the block: it reads one byte past a text that is a
    // byte-order mark alone.
    static_cast<char*> (data.getData())[filled] = 0;
    text = juce::String::createStringFromData (data.getData(), (int) filled);
    return FileRefusal::none;
#endif
}

juce::String BrisquelPresetManager::describe (FileRefusal refusal)
{
    switch (refusal)
    {
        case FileRefusal::none:
            break;
        case FileRefusal::missing:
            return "does not exist";
        case FileRefusal::notRegularFile:
            return "is not a regular file";
        case FileRefusal::tooLarge:
            return "is larger than " + juce::String (maxPresetFileBytes) + " bytes";
        case FileRefusal::unreadable:
            return "is not readable (permission denied)";
        case FileRefusal::unopenable:
            return "could not be opened";
    }

    return {};
}

bool BrisquelPresetManager::loadPresetFile (const juce::File& file, bool logDamage)
{
    const auto path = escapeControlCharacters (file.getFullPathName());
    juce::String text;

    if (const auto refusal = readPresetFileText (file, text); refusal != FileRefusal::none)
    {
        logLine ("Preset file " + describe (refusal) + ": " + path);
        return false;
    }

    if (applyPresetJson (juce::JSON::parse (text)))
        return true;

    if (logDamage)
        logLine ("Failed to parse preset file: " + path);

    return false;
}

bool BrisquelPresetManager::loadPreset (const juce::String& name)
{
    if (! acceptName (name))
        return false;

    const auto factoryFile = fileFor (getFactoryFolder(), name);
    const auto file = factoryFile.existsAsFile() ? factoryFile : fileFor (getUserFolder(), name);

    if (! file.existsAsFile())
    {
        logLine ("Preset not found: " + name);
        return false;
    }

    if (! loadPresetFile (file, false))
        return false;

    setCurrentPresetName (name);
    logLine ("Preset loaded: " + name);
    return true;
}

bool BrisquelPresetManager::loadPresetFromFile (const juce::File& file)
{
    const auto path = escapeControlCharacters (file.getFullPathName());

    if (! file.existsAsFile())
    {
        logLine ("File not found: " + path);
        return false;
    }

    if (! loadPresetFile (file, true))
        return false;

    setCurrentPresetName (file.getFileNameWithoutExtension());
    logLine ("Preset loaded from file: " + path);
    return true;
}

bool BrisquelPresetManager::deletePreset (const juce::String& name)
{
    if (! acceptName (name))
        return false;

    if (hasFileFor (getFactoryFolder(), name))
    {
        logLine ("Cannot delete factory preset: " + name);
        return false;
    }

    const auto file = fileFor (getUserFolder(), name);

    if (! file.existsAsFile() || ! file.deleteFile())
        return false;

    const std::scoped_lock lock (nameLock);

    if (currentPresetName == name)
        currentPresetName = "Default";

    return true;
}

//==============================================================================
juce::String BrisquelPresetManager::getCurrentPreset() const
{
    const std::scoped_lock lock (nameLock);
    return currentPresetName;
}

void BrisquelPresetManager::setCurrentPresetName (const juce::String& newName)
{
    const std::scoped_lock lock (nameLock);
    currentPresetName = newName;
}

juce::String BrisquelPresetManager::selectNextPreset() const
{
    const auto names = getPresetList();
    const auto current = getCurrentPreset();

    if (names.isEmpty())
        return current;

    const auto index = names.indexOf (current);
    return index < 0 ? names[0] : names[(index + 1) % names.size()];
}

juce::String BrisquelPresetManager::selectPreviousPreset() const
{
    const auto names = getPresetList();
    const auto current = getCurrentPreset();

    if (names.isEmpty())
        return current;

    const auto index = names.indexOf (current);
    return index < 0 ? names[0] : names[(index - 1 + names.size()) % names.size()];
}
