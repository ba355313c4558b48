// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginLoader.h"

namespace plughost
{

PluginLoader::PluginLoader()
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

juce::String PluginLoader::formatNameFor (const juce::String& pathOrUri)
{
    return pathOrUri.trimCharactersAtEnd ("/").endsWithIgnoreCase (".vst3") ? "VST3" : "LV2";
}

bool PluginLoader::describe (const juce::String& pathOrUri, juce::PluginDescription& result, juce::String& error)
{
    const auto formatName = formatNameFor (pathOrUri);
    auto identifier = pathOrUri;

    if (pathOrUri.endsWithIgnoreCase (".vst3") || pathOrUri.endsWithIgnoreCase (".lv2")
        || pathOrUri.endsWithIgnoreCase (".vst3/") || pathOrUri.endsWithIgnoreCase (".lv2/"))
    {
        const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (pathOrUri));

        if (! bundle.isDirectory())
        {
            error = "no bundle at " + bundle.getFullPathName();
            return false;
        }

        identifier = bundle.getFullPathName();

        // Given a bundle's absolute path, JUCE's LV2 hosting loads the bundle
        // and finds the plug-in by its file. (It also tries the path as a
        // URI, which lilv reports on stderr and which is harmless; asking by
        // URI instead would build a juce::File from the URI, which fires an
        // assertion in Debug builds.)
    }

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, identifier);

        if (found.isEmpty())
        {
            error = formatName + " hosting found no plug-in in " + identifier;
            return false;
        }

        result = *found.getFirst();
        return true;
    }

    error = "this host has no " + formatName + " support";
    return false;
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::create (const juce::PluginDescription& description,
                                                                 double sampleRate,
                                                                 int blockSize,
                                                                 juce::String& error)
{
    return formats.createPluginInstance (description, sampleRate, blockSize, error);
}

} // namespace plughost
