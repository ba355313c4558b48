// SPDX-License-Identifier: AGPL-3.0-or-later
// The Turtle the build writes into the LV2 bundle for the factory presets:
// the manifest loses the framework's unnamed program preset and gains one
// named entry per preset, and every preset keeps a URI of its own.

#include "FactoryPresetTable.h"
#include "Lv2PresetDocuments.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The manifest text below and most expected strings in the tests spell this URI out, so a change
// here has to be made there too.
const juce::String pluginUri ("urn:brisquel:fernwell");

// What the framework's manifest writer produces for a plug-in with an editor
// and one program.
const juce::String frameworkManifest =
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
    "\n"
    "<urn:brisquel:fernwell>\n"
    "\ta lv2:Plugin ;\n"
    "\tlv2:binary <Fernwell.so> ;\n"
    "\trdfs:seeAlso <dsp.ttl> .\n"
    "\n"
    "<urn:brisquel:fernwell:UI>\n"
    "\ta ui:X11UI ;\n"
    "\tlv2:binary <Fernwell.so> ;\n"
    "\trdfs:seeAlso <ui.ttl> .\n"
    "\n"
    "<urn:brisquel:fernwell:preset1>\n"
    "\ta pset:Preset ;\n"
    "\tlv2:appliesTo <urn:brisquel:fernwell> ;\n"
    "\trdfs:label \"\" ;\n"
    "\tstate:state [ <urn:brisquel:fernwell:Program> \"0\"^^xsd:int ; ] .\n"
    "\n";

// The fields are the preset's name, its state text and its port values, left empty here. Both
// names hold a space, a hyphen and a space, a run that has to become a single hyphen in the URI,
// so "Hall - Cathedral" gives hall-cathedral.
const std::vector<Lv2PresetDocuments::Preset> twoPresets {
    { "Hall - Cathedral", "123.abc", {} },
    { "Room - Small Room", "45.d+e", {} },
};
} // namespace

TEST (Lv2PresetDocuments, ManifestReplacesTheUnnamedProgramPresetByTheNamedOnes)
{
    const auto manifest = Lv2PresetDocuments::manifestWithPresets (frameworkManifest, pluginUri, twoPresets);

    // The URIs of the named presets continue with "preset:" and never with a digit, so this text
    // can come only from the framework's entry.
    EXPECT_FALSE (manifest.contains ("preset1"));
    EXPECT_FALSE (manifest.contains ("rdfs:label \"\""));
    // The plug-in's own block has to survive unchanged up to its closing full stop, because its
    // seeAlso is what leads a host to dsp.ttl.
    EXPECT_TRUE (manifest.contains ("<urn:brisquel:fernwell>\n\ta lv2:Plugin ;\n\tlv2:binary <Fernwell.so> ;\n\trdfs:seeAlso <dsp.ttl> .\n"));
    EXPECT_TRUE (manifest.contains ("<urn:brisquel:fernwell:UI>\n\ta ui:X11UI ;"));
    // The URI takes the reduced form of the name while the label keeps its original spelling. The
    // manifest entry holds no state itself and refers to presets.ttl for the rest.
    EXPECT_TRUE (manifest.contains ("<urn:brisquel:fernwell:preset:hall-cathedral>\n"
                                    "\ta pset:Preset ;\n"
                                    "\tlv2:appliesTo <urn:brisquel:fernwell> ;\n"
                                    "\trdfs:label \"Hall - Cathedral\" ;\n"
                                    "\trdfs:seeAlso <presets.ttl> .\n"));
    EXPECT_TRUE (manifest.contains ("<urn:brisquel:fernwell:preset:room-small-room>"));
}

TEST (Lv2PresetDocuments, RewritingItsOwnManifestChangesNothing)
{
    // A build that runs the preset writer again without the framework's
    // writer before it must not list any preset twice.
    const auto once = Lv2PresetDocuments::manifestWithPresets (frameworkManifest, pluginUri, twoPresets);
    // Comparing the whole text also catches a change in order or white space, such as one more
    // blank line on each run, which a search for duplicates would miss.
    EXPECT_EQ (Lv2PresetDocuments::manifestWithPresets (once, pluginUri, twoPresets), once);
}

TEST (Lv2PresetDocuments, StatesHoldTheTextAsAPlainStringUnderTheStateKey)
{
    // The second argument is the full URI under which the state text is stored, and it appears
    // between angle brackets in the result.
    const auto states = Lv2PresetDocuments::presetStates (pluginUri, pluginUri + ":StateString",
                                                          { { "Say \"hi\" \\ bye", "12.x", {} } });

    EXPECT_TRUE (states.contains ("rdfs:label \"Say \\\"hi\\\" \\\\ bye\" ;"));
    EXPECT_TRUE (states.contains ("\tstate:state [\n\t\t<urn:brisquel:fernwell:StateString> \"12.x\"\n\t] .\n"));
    // A datatype suffix would make the state a typed literal, as the framework's "0"^^xsd:int is,
    // instead of a plain string.
    EXPECT_FALSE (states.contains ("^^"));
    EXPECT_FALSE (states.contains ("lv2:port")) << "a preset without port values";
}

TEST (Lv2PresetDocuments, StatesGiveThePortsValuesAsDecimalsBeforeTheState)
{
    // Whole numbers must keep a fraction, since Turtle reads 3 as an integer and 3.0 as a decimal.
    // 1.47f has no exact binary form, so its case shows that the short form is written and not the
    // digits of the nearest float.
    const auto states = Lv2PresetDocuments::presetStates (pluginUri, pluginUri + ":StateString",
                                                          { { "Spring - Vintage Spring", "12.x", { { "TYPE", 3.0f }, { "CHARACTER", -10.0f }, { "DECAY", 1.47f }, { "LPFREQ", 199.0f } } } });

    // One unbroken string pins down the order as well as the values: ports as they were passed in,
    // separated by commas, then a semicolon and the state.
    EXPECT_TRUE (states.contains ("\trdfs:label \"Spring - Vintage Spring\" ;\n"
                                  "\tlv2:port [\n"
                                  "\t\tlv2:symbol \"TYPE\" ;\n"
                                  "\t\tpset:value 3.0\n"
                                  "\t] , [\n"
                                  "\t\tlv2:symbol \"CHARACTER\" ;\n"
                                  "\t\tpset:value -10.0\n"
                                  "\t] , [\n"
                                  "\t\tlv2:symbol \"DECAY\" ;\n"
                                  "\t\tpset:value 1.47\n"
                                  "\t] , [\n"
                                  "\t\tlv2:symbol \"LPFREQ\" ;\n"
                                  "\t\tpset:value 199.0\n"
                                  "\t] ;\n"
                                  "\tstate:state [\n"))
        << states;
}

TEST (Lv2PresetDocuments, EveryFactoryPresetGetsItsOwnReadableUri)
{
    std::set<juce::String> uris;

    for (const auto& entry : createFactoryPresetTable())
    {
        const auto uri = Lv2PresetDocuments::presetUri (pluginUri, entry.name);
        EXPECT_TRUE (uri.startsWith (pluginUri + ":preset:")) << uri;
        // The 8 is the length of ":preset:", so the check covers just the part made from the name.
        // Capitals, spaces and punctuation must not get through to it.
        EXPECT_TRUE (uri.substring (pluginUri.length() + 8).containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-")) << uri;
        // The second member of insert's result is false when the set already holds the URI, which
        // happens when two names differ only in characters that the reduction drops or folds.
        EXPECT_TRUE (uris.insert (uri).second) << "two presets share " << uri;
    }

    EXPECT_EQ (Lv2PresetDocuments::presetUri (pluginUri, "Spring - Vintage Spring"), "urn:brisquel:fernwell:preset:spring-vintage-spring");
}
