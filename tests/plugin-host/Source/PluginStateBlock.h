// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

/** The plug-in's own state block, and where each format's host code keeps it.

    The block is the framework's binary XML: the bytes "VC2!", a little-endian
    32-bit length, that many bytes of XML text and a zero byte. A VST3 host's
    saved state wraps it, base64-encoded and followed by JUCE's VST3 wrapper's
    own data, in the "IComponent" element of a "VST3PluginState" document; an LV2 host's saved state is a Turtle document
    holding it, base64-encoded, as the value of the plug-in's "StateString"
    property. The validator reads the block out of a saved state, changes it and
    puts it back, as a host that restores an edited session would.
*/
namespace PluginStateBlock
{
/** Checks the block's layout and returns its XML text; on a layout fault
    returns false with the fault in 'problem'.
*/
bool decode (const juce::MemoryBlock& block, juce::String& xmlText, juce::String& problem);

juce::MemoryBlock encode (const juce::String& xmlText);

/** Finds the plug-in's own block inside the state that the named format's
    host code saved ("VST3" or "LV2").
*/
bool extract (const juce::String& formatName,
              const juce::MemoryBlock& hostState,
              juce::MemoryBlock& ownBlock,
              juce::String& problem);

/** A copy of hostState whose own block is replaced by ownBlock. */
bool replace (const juce::String& formatName,
              const juce::MemoryBlock& hostState,
              const juce::MemoryBlock& ownBlock,
              juce::MemoryBlock& result,
              juce::String& problem);
} // namespace PluginStateBlock

} // namespace plughost
