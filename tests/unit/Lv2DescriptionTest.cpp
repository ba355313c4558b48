// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 description the build completes: the framework's Turtle gains the
// plug-in's class and licence and its ports their units, and whole-number
// ranges, defaults and scale point values become decimals; nothing else
// moves, not even whitespace.

#include "Lv2Description.h"

#include <gtest/gtest.h>

namespace
{
// The subject whose statements gain the class and the licence. In the fixtures the IRIs of the UI
// and of the preset begin with this same text, so a match has to compare the whole IRI: a test by
// prefix would also hit "urn:brisquel:fernwell:UI".
const juce::String pluginUri ("urn:brisquel:fernwell");
// The fields are, in order, the class to add as a type, the licence, and the units as pairs of
// port symbol and unit. An empty field asks for no such addition.
const Lv2Description::Additions classAndLicence { Lv2Description::reverbPluginClass, Lv2Description::licence, {} };
const Lv2Description::Additions classOnly { Lv2Description::reverbPluginClass, {}, {} };
// With no additions asked for, only the conversion of whole numbers is left, and a document that
// never mentions the plug-in is accepted too.
const Lv2Description::Additions nothing {};

// Runs a completion that is expected to succeed and returns its text. A refusal is recorded with
// its problem by EXPECT, as the fatal ASSERT macros need a function returning void; the caller
// then goes on to compare whatever text came back.
juce::String completed (const juce::String& turtle, const Lv2Description::Additions& additions)
{
    const auto result = Lv2Description::complete (turtle, pluginUri, additions);
    EXPECT_TRUE (result.ok()) << result.problem;
    return result.text;
}

// The framework's dsp.ttl, cut down to one parameter of each kind and the
// plug-in's own statement, with the framework's spacing (a tab before the
// ";" that follows an enumeration's maximum, "], [" between scale points).
const juce::String frameworkDsp =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix plug:  <urn:brisquel:fernwell:> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "\n"
    "plug:TYPE\n"
    "\ta lv2:Parameter ;\n"
    "\trdfs:label \"Type\" ;\n"
    "\trdfs:range atom:Float ;\n"
    "\tlv2:default 1 ;\n"
    "\tlv2:minimum 0 ;\n"
    "\tlv2:maximum 5\t ;\n"
    "\tlv2:portProperty lv2:enumeration ;\n"
    "\tlv2:scalePoint [\n"
    "\t\trdfs:label \"Booth\" ;\n"
    "\t\trdf:value 0 ;\n"
    "\t], [\n"
    "\t\trdfs:label \"Ambient\" ;\n"
    "\t\trdf:value 5 ;\n"
    "\t] .\n"
    "\n"
    "plug:CHARACTER\n"
    "\ta lv2:Parameter ;\n"
    "\trdfs:label \"Character\" ;\n"
    "\trdfs:range atom:Float ;\n"
    "\tlv2:default 0 ;\n"
    "\tlv2:minimum -100 ;\n"
    "\tlv2:maximum 100 .\n"
    "\n"
    "plug:DECAY\n"
    "\ta lv2:Parameter ;\n"
    "\trdfs:label \"Decay\" ;\n"
    "\trdfs:range atom:Float ;\n"
    "\tlv2:default 1 ;\n"
    "\tlv2:minimum 0.5 ;\n"
    "\tlv2:maximum 2 .\n"
    "\n"
    "<urn:brisquel:fernwell>\n"
    "\tui:ui <urn:brisquel:fernwell:UI> ;\n"
    "\ta lv2:Plugin ;\n"
    "\tdoap:name \"Fernwell\" ;\n"
    "\tlv2:minorVersion 5 ;\n"
    "\tlv2:microVersion 5 ;\n"
    "\tdoap:maintainer [\n"
    "\t\ta foaf:Person ;\n"
    "\t\tfoaf:name \"Brisquel\" ;\n"
    "\t] ;\n"
    "\tlv2:port [\n"
    "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
    "\t\tlv2:designation lv2:enabled ;\n"
    "\t\tlv2:default 1.0 ;\n"
    "\t\tlv2:minimum 0.0 ;\n"
    "\t\tlv2:maximum 1.0 ;\n"
    "\t\tlv2:index 8 ;\n"
    "\t] .\n";

// Holds three subjects with a type each, and the plug-in's IRI a second time as the object of
// lv2:appliesTo, so an addition put in the wrong place shows. It has no whole numbers to convert
// and no doap prefix.
const juce::String frameworkManifest =
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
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
    "<urn:brisquel:fernwell:preset:hall-cathedral>\n"
    "\ta pset:Preset ;\n"
    "\tlv2:appliesTo <urn:brisquel:fernwell> ;\n"
    "\trdfs:label \"Hall - Cathedral\" ;\n"
    "\trdfs:seeAlso <presets.ttl> .\n";
} // namespace

// The expected text is made from the fixture by replacing just the passages that should change, so
// the rest is held to stay as it is: the versions 5 and 5, the port index 8, and the enabled
// port's range, which is decimal already.
TEST (Lv2Description, CompletesTheFrameworksDescriptionOfThePlugin)
{
    // Each pattern spans enough lines to hit one parameter. "lv2:default 1" alone stands in both
    // TYPE and DECAY, but followed by "lv2:minimum 0 ;" it is TYPE's, while DECAY's minimum of 0.5
    // must come through untouched. In the last pair the class joins the existing type after a
    // comma, and the licence gets a line of its own with the same indent.
    const auto expected = frameworkDsp
                              .replace ("\tlv2:default 1 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 5\t ;\n",
                                        "\tlv2:default 1.0 ;\n\tlv2:minimum 0.0 ;\n\tlv2:maximum 5.0\t ;\n")
                              .replace ("\t\trdf:value 0 ;\n", "\t\trdf:value 0.0 ;\n")
                              .replace ("\t\trdf:value 5 ;\n", "\t\trdf:value 5.0 ;\n")
                              .replace ("\tlv2:default 0 ;\n\tlv2:minimum -100 ;\n\tlv2:maximum 100 .\n",
                                        "\tlv2:default 0.0 ;\n\tlv2:minimum -100.0 ;\n\tlv2:maximum 100.0 .\n")
                              .replace ("\tlv2:default 1 ;\n\tlv2:minimum 0.5 ;\n\tlv2:maximum 2 .\n",
                                        "\tlv2:default 1.0 ;\n\tlv2:minimum 0.5 ;\n\tlv2:maximum 2.0 .\n")
                              .replace ("\ta lv2:Plugin ;\n",
                                        "\ta lv2:Plugin, lv2:ReverbPlugin ;\n"
                                        "\tdoap:license <http://spdx.org/licenses/AGPL-3.0-or-later> ;\n");

    // The fixture must hold every form the replacements above name.
    ASSERT_NE (expected, frameworkDsp);
    // Compares the whole text, so a lost tab before the ";" after TYPE's maximum fails as surely
    // as a wrong number.
    EXPECT_EQ (completed (frameworkDsp, classAndLicence), expected);
}

// Asks for the class without the licence, so the plug-in's statement must gain one type and no
// doap:license.
TEST (Lv2Description, TheManifestGetsTheClassOnThePluginAndNowhereElse)
{
    // The pattern includes the subject's line, which ties the expected change to the plug-in's own
    // statement; the UI's and the preset's types must stay single.
    EXPECT_EQ (completed (frameworkManifest, classOnly),
               frameworkManifest.replace ("<urn:brisquel:fernwell>\n\ta lv2:Plugin ;\n",
                                          "<urn:brisquel:fernwell>\n\ta lv2:Plugin, lv2:ReverbPlugin ;\n"));
}

// The second pass has to recognise what the first one wrote: 1.0 is no longer a bare whole number,
// and the class and licence are found on the plug-in. Otherwise each rebuild would add them once
// more.
TEST (Lv2Description, CompletingACompletedDocumentChangesNothing)
{
    // A rebuild can run the completion again without the framework's writer
    // running before it.
    for (const auto& [document, additions] : { std::pair { frameworkDsp, classAndLicence },
                                               std::pair { frameworkManifest, classOnly } })
    {
        // What the first pass yields is checked by the two tests above; here it is just the input
        // and the yardstick for the second.
        const auto once = completed (document, additions);
        EXPECT_EQ (completed (once, additions), once);
    }
}

// Predicates count by the IRI they expand to, not by their spelling, and numbers only where they
// stand as objects. Text inside strings and comments is not to be taken for either.
TEST (Lv2Description, OnlyBareWholeNumbersOfRangesDefaultsAndValuesBecomeDecimals)
{
    struct Case
    {
        const char* statement;
        // The statement after completion, or nullptr where it must come back unchanged.
        const char* expected;
    };

    // In "7." the dot ends the statement and is no part of the number, hence "7.0." with both
    // dots. A sign is kept, and in the list "1 , 2" both objects are converted, not just the
    // first.
    const Case cases[] = {
        { "plug:X lv2:default 100 .", "plug:X lv2:default 100.0 ." },
        { "plug:X lv2:minimum -100 .", "plug:X lv2:minimum -100.0 ." },
        { "plug:X lv2:maximum +7 .", "plug:X lv2:maximum +7.0 ." },
        { "plug:X lv2:maximum 7.", "plug:X lv2:maximum 7.0." },
        { "plug:X rdf:value 0 .", "plug:X rdf:value 0.0 ." },
        { "plug:X lv2:default 1 , 2 .", "plug:X lv2:default 1.0 , 2.0 ." },
        { "plug:X lv2:scalePoint [ rdf:value 3 ] .", "plug:X lv2:scalePoint [ rdf:value 3.0 ] ." },
        { "plug:X <http://lv2plug.in/ns/lv2core#default> 5 .", "plug:X <http://lv2plug.in/ns/lv2core#default> 5.0 ." },
        { "plug:X core:maximum 5 .", "plug:X core:maximum 5.0 ." },
        // Already decimal or double, or not a bare number:
        { "plug:X lv2:default 0.5 .", nullptr },
        { "plug:X lv2:maximum 1e-05 .", nullptr },
        { "plug:X lv2:maximum 2.5E3 .", nullptr },
        { "plug:X lv2:default \"5\"^^xsd:int .", nullptr },
        { "plug:X lv2:default true .", nullptr },
        // Whole numbers of other predicates, and look-alikes that are no terms:
        { "plug:X lv2:index 3 .", nullptr },
        { "plug:X lv2:minorVersion 5 .", nullptr },
        { "plug:X other:default 5 .", nullptr },
        { "plug:X rdfs:label \"lv2:default 5 .\" .", nullptr },
        { "plug:X rdfs:label 'it\\'s lv2:maximum 1' .", nullptr },
        { "plug:X rdfs:comment \"\"\"lv2:minimum 1 ;\nrdf:value 2 .\"\"\" .", nullptr },
        { "# lv2:default 5 .\nplug:X lv2:index 4 .", nullptr },
    };

    // "core" and "lv2" stand for the same namespace, so core:maximum must be treated as
    // lv2:maximum; "other" has a term with the same local name, default, in a different namespace,
    // which must be left alone. A prefix used in a statement has to be declared here, since an
    // undeclared one makes the completion refuse the document.
    const juce::String prefixes = "@prefix core: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix other: <http://example.org/other#> .\n"
                                  "@prefix plug: <urn:brisquel:fernwell:> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n";

    for (const auto& c : cases)
    {
        const auto result = Lv2Description::complete (prefixes + c.statement + "\n", pluginUri, nothing);
        // Stops the test at a refused document, whose text would not be worth comparing.
        ASSERT_TRUE (result.ok()) << c.statement << ": " << result.problem;
        // The prefixes are part of the comparison, so they must come through unchanged as well.
        EXPECT_EQ (result.text, prefixes + (c.expected != nullptr ? c.expected : c.statement) + "\n") << c.statement;
    }
}

// Both are looked for by meaning: the class is written as a full IRI and stands before lv2:Plugin,
// and the licence is in a second statement about the same subject. That licence differs from the
// one asked for and is kept, neither replaced nor joined by another.
TEST (Lv2Description, AClassOrLicenceAlreadyThereIsNotAddedAgain)
{
    const juce::String document =
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "<urn:brisquel:fernwell> a <http://lv2plug.in/ns/lv2core#ReverbPlugin> , lv2:Plugin .\n"
        "<urn:brisquel:fernwell> <http://usefulinc.com/ns/doap#license> <http://example.org/licence> .\n";

    EXPECT_EQ (completed (document, classAndLicence), document);
}

// The document declares no prefixes at all, so a short form such as lv2:ReverbPlugin would be
// undefined in it.
TEST (Lv2Description, WithoutPrefixesForThemTheNewTermsAreFullIris)
{
    // A type on the subject's own line: the licence follows on that line.
    EXPECT_EQ (completed ("<urn:brisquel:fernwell> a <http://lv2plug.in/ns/lv2core#Plugin> .\n", classAndLicence),
               "<urn:brisquel:fernwell> a <http://lv2plug.in/ns/lv2core#Plugin>, <http://lv2plug.in/ns/lv2core#ReverbPlugin> ;"
               " <http://usefulinc.com/ns/doap#license> <http://spdx.org/licenses/AGPL-3.0-or-later> .\n");
}

// A refusal shows as a result that is not ok, with a problem that says what was wrong.
TEST (Lv2Description, ADocumentItCannotCompleteIsRefused)
{
    struct Case
    {
        const char* document;
        // A fragment the message must contain, which leaves the rest of its wording free.
        const char* problem;
    };

    // The first document is well formed but describes only the UI, so there is no type of the
    // plug-in for the class to join. The others break the syntax: a string, an IRI and a blank
    // node left open, a prefix never declared, and a statement without its final dot.
    const Case cases[] = {
        { "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n<urn:brisquel:fernwell:UI> a ui:X11UI .\n", "no type" },
        { "<urn:brisquel:fernwell> <http://usefulinc.com/ns/doap#name> \"Fernwell .\n", "string" },
        { "<urn:brisquel:fernwell> a <http://lv2plug.in/ns/lv2core#Plugin .\n", "IRI" },
        { "<urn:brisquel:fernwell> a lv2:Plugin .\n", "prefix" },
        { "<urn:brisquel:fernwell> a <http://lv2plug.in/ns/lv2core#Plugin>\n", "'.'" },
        { "<urn:brisquel:fernwell> a [ <http://example.org/p> 1 .\n", "']'" },
    };

    for (const auto& c : cases)
    {
        // The additions matter to the first case: with none asked for, a document without the
        // plug-in is accepted, as the table of numbers above shows.
        const auto result = Lv2Description::complete (c.document, pluginUri, classAndLicence);
        EXPECT_FALSE (result.ok()) << c.document;
        EXPECT_TRUE (result.problem.contains (c.problem)) << c.document << " gave: " << result.problem;
    }
}

// A unit is tied to a port by the value of lv2:symbol within the same blank node. The class and
// licence are left empty, so these documents need no type on the plug-in.
TEST (Lv2Description, EachUnitGoesOnThePortWithItsSymbolOnce)
{
    const Lv2Description::Additions units { {}, {}, { { "WET", Lv2Description::percent }, { "LPFREQ", Lv2Description::hertz } } };
    // Declaring "units" is what allows the short forms units:unit and units:pc; the last check of
    // this test leaves the prefixes out.
    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n";

    struct Case
    {
        const char* document;
        const char* expected; // nullptr: unchanged
    };

    // The unit goes last in its node, before the closing bracket, and takes up the layout it
    // finds: a new line with the same indent after a closing ";", or " ; " on the same line where
    // there was none. In the nested case it therefore follows the inner node's bracket. An
    // existing units:db stays, although percent is asked for WET.
    const Case cases[] = {
        // The framework's layout: the last statement ends with ";", on a line of its own.
        { "<urn:brisquel:fernwell> lv2:port [\n\t\tlv2:index 11 ;\n\t\tlv2:symbol \"WET\" ;\n\t\tlv2:maximum 100.0 ;\n\t] .",
          "<urn:brisquel:fernwell> lv2:port [\n\t\tlv2:index 11 ;\n\t\tlv2:symbol \"WET\" ;\n\t\tlv2:maximum 100.0 ;\n\t\tunits:unit units:pc ;\n\t] ." },
        // Without a closing ";", and with two ports in one list.
        { "<urn:brisquel:fernwell> lv2:port [ lv2:symbol \"LPFREQ\" ] , [ lv2:symbol \"DRY\" ] .",
          "<urn:brisquel:fernwell> lv2:port [ lv2:symbol \"LPFREQ\" ; units:unit units:hz ] , [ lv2:symbol \"DRY\" ] ." },
        // A nested node with the symbol is the one that gets it.
        { "<urn:brisquel:fernwell> lv2:port [ lv2:symbol \"WET\" ; rdfs:seeAlso [ rdfs:label \"x\" ] ] .",
          "<urn:brisquel:fernwell> lv2:port [ lv2:symbol \"WET\" ; rdfs:seeAlso [ rdfs:label \"x\" ] ; units:unit units:pc ] ." },
        // A unit already there, a symbol not named, a symbol that is only a label's text, a symbol of no blank node.
        { "<urn:brisquel:fernwell> lv2:port [ lv2:symbol \"WET\" ; units:unit units:db ] .", nullptr },
        { "<urn:brisquel:fernwell> lv2:port [ lv2:symbol \"SIZE\" ] .", nullptr },
        { "<urn:brisquel:fernwell> lv2:port [ rdfs:label \"WET\" ] .", nullptr },
        { "<urn:brisquel:fernwell:WET> lv2:symbol \"WET\" .", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto once = completed (prefixes + c.document + "\n", units);
        EXPECT_EQ (once, prefixes + (c.expected != nullptr ? c.expected : c.document) + "\n") << c.document;
        // The second pass meets the unit that the first one added and must treat it like the
        // units:db above, as a unit already there.
        EXPECT_EQ (completed (once, units), once) << "completed twice: " << c.document;
    }

    // Without a prefix for the units' namespace: full IRIs.
    EXPECT_EQ (completed ("<urn:brisquel:fernwell> <http://lv2plug.in/ns/lv2core#port> [ <http://lv2plug.in/ns/lv2core#symbol> \"WET\" ] .\n", units),
               "<urn:brisquel:fernwell> <http://lv2plug.in/ns/lv2core#port> [ <http://lv2plug.in/ns/lv2core#symbol> \"WET\" ;"
               " <http://lv2plug.in/ns/extensions/units#unit> <http://lv2plug.in/ns/extensions/units#pc> ] .\n");
}
