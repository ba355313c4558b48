/*
 * Turns a bundle path or an LV2 URI into a plug-in description and creates instances from such
 * descriptions, for VST3 and LV2. The text given decides the format by its suffix alone;
 * describe() then turns a bundle path into an identifier that the format's own search understands
 * and keeps the first plug-in found. Both steps go through the same format manager, which the
 * constructor fills, so what an LV2 search has loaded stays with the format object that is asked
 * next. Failures come back as text in the error argument.
 */
#include "PluginLoader.h"

namespace plughost
{

namespace
{
    // The first subject declared "a lv2:Plugin" in the bundle's manifest.ttl.
    juce::String pluginUriInManifest (const juce::File& bundle)
    {
        // A manifest that cannot be read loads as empty text and so ends in an empty URI.
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
        const auto declaration = manifest.indexOf ("a lv2:Plugin");

        if (declaration < 0)
            return {};

        // Searches backwards from the declaration for the nearest bracketed IRI: "<urn:x> a
        // lv2:Plugin" gives urn:x.
        const auto close = manifest.substring (0, declaration).lastIndexOfChar ('>');
        const auto open = close < 0 ? -1 : manifest.substring (0, close).lastIndexOfChar ('<');
        return open < 0 ? juce::String() : manifest.substring (open + 1, close);
    }
}

PluginLoader::PluginLoader()
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

juce::String PluginLoader::formatNameFor (const juce::String& pathOrUri)
{
    // Whatever does not end in .vst3 counts as LV2, plain URIs included.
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

        // JUCE's LV2 hosting finds plug-ins by URI; given a bundle's path it
        // loads the bundle but also tries the path as a URI, which lilv
        // reports as an error. So: load the bundle's folder, then ask by URI.
        if (formatName == "LV2")
        {
            const auto uri = pluginUriInManifest (bundle);

            if (uri.isNotEmpty())
            {
                // The search is run for its loading effect, and its results are ignored. It covers
                // the parent folder, so neighbouring bundles are searched as well.
                for (auto* format : formats.getFormats())
                    if (format->getName() == formatName)
                        format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);

                identifier = uri;
            }
        }
    }

    // The first format with the matching name settles the outcome either way; the error after the
    // loop is reached only when no format has that name.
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

        // Copied because the array owns the descriptions and deletes them on return.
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
