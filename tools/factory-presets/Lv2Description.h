// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What the build adds to the Turtle that the framework writes into the LV2
    bundle ("manifest.ttl", "dsp.ttl"): the plug-in's class beside
    lv2:Plugin, its licence, the units of the parameters' ports, and every
    parameter's range and default, and its scale points' values, as decimal
    literals. Hosts sort plug-ins by class;
    the parameters' range is atom:Float, and a whole number written without a
    point is an xsd:integer literal, which validators reject there.

    The document is read as Turtle (statements, prefixes, strings, IRIs,
    blank nodes and comments), so that only the terms meant are changed and
    everything else is kept byte for byte; completing a completed document
    changes nothing.
*/
namespace Lv2Description
{
inline constexpr const char* reverbPluginClass = "http://lv2plug.in/ns/lv2core#ReverbPlugin";
inline constexpr const char* licence = "http://spdx.org/licenses/AGPL-3.0-or-later";
inline constexpr const char* hertz = "http://lv2plug.in/ns/extensions/units#hz";
inline constexpr const char* percent = "http://lv2plug.in/ns/extensions/units#pc";

struct PortUnit
{
    juce::String symbol; // the port's lv2:symbol
    juce::String unit;   // an IRI, given as the port's units:unit
};

struct Additions
{
    juce::String pluginClass;        // an IRI; empty adds no class
    juce::String licence;            // an IRI; empty adds no licence
    std::vector<PortUnit> portUnits; // each to the port (a blank node) with that symbol that has no unit
};

struct Result
{
    juce::String text;
    juce::String problem; // why the document could not be completed; empty on success

    bool ok() const noexcept { return problem.isEmpty(); }
};

/** The document with the class among the plug-in's types and the licence
    as its doap:license, and each unit on its port (each only where it is
    missing), and each bare
    whole number that is the object of lv2:default, lv2:minimum,
    lv2:maximum or rdf:value written with ".0". Fails when the document
    is not Turtle, uses an undeclared prefix, or gives the plug-in no type
    to add the class to.
*/
Result complete (const juce::String& turtle, const juce::String& pluginUri, const Additions& additions);
} // namespace Lv2Description
