// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace plughost
{

/** Finds and instantiates plug-ins as a DAW does, through JUCE's VST3 and
    LV2 hosting. A ".vst3" path is a VST3 bundle; a ".lv2" path is an LV2
    bundle; anything else is taken as an LV2 plug-in URI, looked up in the
    standard LV2 folders and in LV2_PATH.
*/
class PluginLoader
{
public:
    PluginLoader();

    bool describe (const juce::String& pathOrUri, juce::PluginDescription& result, juce::String& error);

    std::unique_ptr<juce::AudioPluginInstance> create (const juce::PluginDescription& description,
                                                       double sampleRate,
                                                       int blockSize,
                                                       juce::String& error);

    /** "VST3" or "LV2", from the path's extension. */
    static juce::String formatNameFor (const juce::String& pathOrUri);

private:
    juce::AudioPluginFormatManager formats;
};

} // namespace plughost
