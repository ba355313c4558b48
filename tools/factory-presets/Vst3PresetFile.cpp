// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Vst3PresetFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>

namespace Vst3PresetFile
{
namespace
{
constexpr const char* privateDataMarker = "JUCEPrivateData";

// Writes exactly four characters without a terminator, so the id must have at least four.
void writeId (juce::MemoryOutputStream& out, const char* id)
{
    out.write (id, 4);
}
} // namespace

juce::MemoryBlock componentState (const juce::MemoryBlock& ownBlock)
{
    juce::MemoryOutputStream privateData;
    juce::ValueTree tree (privateDataMarker);
    tree.setProperty ("Bypass", false, nullptr);
    tree.writeToStream (privateData);

    // With the size behind the private data and the marker last, that data can be located from the
    // end, whatever the length of the plug-in's block.
    juce::MemoryOutputStream out;
    out.write (ownBlock.getData(), ownBlock.getSize());
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getDataSize());
    out.writeInt64 ((juce::int64) privateData.getDataSize());
    out.write (privateDataMarker, std::strlen (privateDataMarker));
    return out.getMemoryBlock();
}

juce::String classIdText (const ClassId& componentClass)
{
    // A group size of 0 leaves out the spaces, so 16 bytes give exactly the 32 digits that the
    // header size in write() counts on.
    return juce::String::toHexString (componentClass.data(), (int) componentClass.size(), 0).toUpperCase();
}

juce::MemoryBlock write (const ClassId& componentClass, const juce::MemoryBlock& componentState)
{
    // The id, the version, the class ID text and the offset make 48 bytes, which is where the
    // component state starts.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto componentSize = (juce::int64) componentState.getSize();

    juce::MemoryOutputStream out;
    writeId (out, "VST3");
    out.writeInt (1);
    const auto text = classIdText (componentClass);
    out.write (text.toRawUTF8(), (size_t) text.getNumBytesAsUTF8());
    // A component state of 100 bytes puts the chunk list at 148.
    out.writeInt64 (headerSize + componentSize); // the chunk list follows the states
    out.write (componentState.getData(), componentState.getSize());

    writeId (out, "List");
    out.writeInt (2);
    writeId (out, "Comp");
    out.writeInt64 (headerSize);
    out.writeInt64 (componentSize);
    writeId (out, "Cont");
    // The empty controller state has size 0, so its offset equals the chunk list's own.
    out.writeInt64 (headerSize + componentSize);
    out.writeInt64 (0);
    return out.getMemoryBlock();
}
} // namespace Vst3PresetFile
