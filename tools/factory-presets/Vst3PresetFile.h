// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** The VST3 preset file (.vstpreset) of a state block, byte for byte as the
    plug-in's VST3 client gives it to a host that saves a preset, so that the
    build can write the factory presets without loading the plug-in.

    A file is a header ("VST3", version 1, the component's class ID as 32
    hexadecimal digits, the chunk list's offset), the component state, the
    controller state, and the chunk list that says where each state lies.
    All numbers are little-endian. */
namespace Vst3PresetFile
{
using ClassId = std::array<std::uint8_t, 16>;

/** The component state JUCE's VST3 client saves around the plug-in's own
    block: the block, then the client's private data (its bypass switch,
    off) between a zero and its size, then the marker that tells a newer
    client the private data is there. */
juce::MemoryBlock componentState (const juce::MemoryBlock& ownBlock);

/** The whole file: the component state and an empty controller state, which
    is what the plug-in's edit controller saves. */
juce::MemoryBlock write (const ClassId& componentClass, const juce::MemoryBlock& componentState);

/** The class ID as the file's header spells it. */
juce::String classIdText (const ClassId& componentClass);
} // namespace Vst3PresetFile
