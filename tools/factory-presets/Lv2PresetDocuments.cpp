// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2PresetDocuments.h"

namespace Lv2PresetDocuments
{

namespace
{
// Backslashes are doubled before quotes are escaped; the other order would double the backslash
// that each escaped quote has just gained. The text a"b comes out as "a\"b".
juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// An xsd:decimal literal (a whole number gets its point); the shortest text
// that reads back as the same float.
juce::String decimal (float value)
{
    auto text = juce::String (value);

    // An exponent already keeps the literal from reading as an integer, and a suffix would spoil
    // it: 1e-5 must not become 1e-5.0.
    if (! text.containsAnyOf (".eE"))
        text << ".0";

    return text;
}

// Keeps ASCII letters and digits in lower case and turns each run of other characters between them
// into one dash. Names that differ only in case or punctuation give the same slug, and so the same
// preset URI.
juce::String slug (const juce::String& name)
{
    juce::String result;
    bool pendingDash = false;

    for (auto c : name.toLowerCase())
    {
        // The limit of 128 keeps accented letters out of the URI; they count as separators, so
        // "Café 2" gives "caf-2".
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
        {
            // The dash waits for the next kept character, so separators at the start or end of a
            // name leave nothing behind.
            if (pendingDash && result.isNotEmpty())
                result << '-';

            result << juce::String::charToString (c);
            pendingDash = false;
        }
        else
        {
            pendingDash = true;
        }
    }

    return result;
}

// Leaves the statement open after a semicolon: the caller must add at least one more predicate and
// the closing point. The lv2, pset and rdfs prefixes must already be declared in the document that
// receives it.
juce::String presetHeader (const juce::String& pluginUri, const Preset& preset)
{
    return "<" + presetUri (pluginUri, preset.name) + ">\n"
                                                      "\ta pset:Preset ;\n"
                                                      "\tlv2:appliesTo <"
           + pluginUri + "> ;\n"
                         "\trdfs:label "
           + turtleString (preset.name) + " ;\n";
}
} // namespace

juce::String presetUri (const juce::String& pluginUri, const juce::String& presetName)
{
    return pluginUri + ":preset:" + slug (presetName);
}

juce::String manifestWithPresets (const juce::String& manifest,
                                  const juce::String& pluginUri,
                                  const std::vector<Preset>& presets)
{
    // The framework's writer separates its statements with blank lines and
    // names each of its presets <pluginUri:presetN>; every statement about a
    // subject that starts with <pluginUri:preset goes.
    juce::StringArray lines;
    lines.addLines (manifest);

    // No closing bracket here, so the match covers both the framework's numbered presets and the
    // URIs presetUri makes; a second run replaces its own entries.
    const auto ownPresetSubject = "<" + pluginUri + ":preset";
    juce::StringArray kept;
    bool skipping = false;

    for (const auto& line : lines)
    {
        if (! skipping && line.startsWith (ownPresetSubject))
            skipping = true;

        // The flag is cleared only after this test, so the line that ends a skipped statement is
        // dropped too, even when the statement is a single line.
        if (! skipping)
            kept.add (line);
        else if (line.trimEnd().endsWith ("."))
            skipping = false;
    }

    auto text = kept.joinIntoString ("\n").trimEnd() + "\n";

    for (const auto& preset : presets)
        text << "\n"
             << presetHeader (pluginUri, preset)
             << "\trdfs:seeAlso <" << presetsFileName << "> .\n";

    return text;
}

juce::String presetStates (const juce::String& pluginUri,
                           const juce::String& stateKey,
                           const std::vector<Preset>& presets)
{
    juce::String text = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    for (const auto& preset : presets)
    {
        text << "\n"
             << presetHeader (pluginUri, preset);

        // The ports form one object list. With two values, the first opens with "lv2:port [" and
        // the second with " , [", and only the second closes with "] ;". With no values nothing is
        // written, and the header's semicolon leads straight to the state.
        for (size_t i = 0; i < preset.portValues.size(); ++i)
            text << (i == 0 ? "\tlv2:port [\n" : " , [\n")
                 << "\t\tlv2:symbol " << turtleString (preset.portValues[i].symbol) << " ;\n"
                 << "\t\tpset:value " << decimal (preset.portValues[i].value) << "\n"
                 << "\t]" << (i + 1 == preset.portValues.size() ? " ;\n" : "");

        text << "\tstate:state [\n"
             << "\t\t<" << stateKey << "> " << turtleString (preset.stateText) << "\n"
             << "\t] .\n";
    }

    return text;
}

} // namespace Lv2PresetDocuments
