// SPDX-License-Identifier: AGPL-3.0-or-later
// The VST3 preset files the build writes without a host, against the bytes
// written out by hand from the file format and from what JUCE's VST3 client
// saves: a two-byte state block makes every field visible. (The host stage
// compares all the factory presets with the files the VST3 client itself
// gives, host.presets.vst3_same_files.)

#include "Vst3PresetFile.h"

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

void append (Bytes& bytes, const std::string& text, bool withNull = false)
{
    bytes.insert (bytes.end(), text.begin(), text.end());

    if (withNull)
        bytes.push_back (0);
}

void appendLittleEndian (Bytes& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back ((std::uint8_t) (value >> (8 * i)));
}

const juce::MemoryBlock ownBlock ("AB", 2);

// The block, a zero, the client's private data (a value tree named
// "JUCEPrivateData" with one property, Bypass = false, and no children),
// that data's size, and the marker.
Bytes expectedComponentState()
{
    Bytes bytes { 'A', 'B' };
    appendLittleEndian (bytes, 0, 8);
    append (bytes, "JUCEPrivateData", true);
    bytes.insert (bytes.end(), { 1, 1 }); // one property
    append (bytes, "Bypass", true);
    bytes.insert (bytes.end(), { 1, 1, 3 }); // a var of one byte: false
    bytes.push_back (0);                     // no children
    appendLittleEndian (bytes, 16 + 2 + 7 + 3 + 1, 8);
    append (bytes, "JUCEPrivateData");
    return bytes;
}

Vst3PresetFile::ClassId sequenceClassId()
{
    Vst3PresetFile::ClassId id {};

    for (size_t i = 0; i < id.size(); ++i)
        id[i] = (std::uint8_t) (i * 0x11);

    return id;
}
} // namespace

TEST (Vst3PresetFile, ComponentStateIsTheBlockAndTheClientsPrivateData)
{
    EXPECT_EQ (bytesOf (Vst3PresetFile::componentState (ownBlock)), expectedComponentState());
}

TEST (Vst3PresetFile, PrivateDataReadsBackAsTheClientReadsIt)
{
    // The client finds the data by its marker at the very end and the size
    // before it, and reads the value tree from there.
    const auto state = Vst3PresetFile::componentState (ownBlock);
    const auto* data = static_cast<const char*> (state.getData());
    const std::string marker ("JUCEPrivateData");
    ASSERT_GT (state.getSize(), marker.size() + 8);
    const auto markerAt = state.getSize() - marker.size();
    EXPECT_EQ (std::string (data + markerAt, marker.size()), marker);

    juce::MemoryInputStream sizeStream (data + markerAt - 8, 8, false);
    const auto size = (size_t) sizeStream.readInt64();
    ASSERT_LE (size, markerAt - 8);
    const auto tree = juce::ValueTree::readFromData (data + markerAt - 8 - size, size);
    EXPECT_EQ (tree.getType().toString(), "JUCEPrivateData");
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_FALSE ((bool) tree.getProperty ("Bypass", true));
}

TEST (Vst3PresetFile, FileIsHeaderStatesAndChunkList)
{
    const auto component = expectedComponentState();
    const auto headerSize = 4 + 4 + 32 + 8;
    const auto listAt = (std::uint64_t) (headerSize + component.size());

    Bytes expected;
    append (expected, "VST3");
    appendLittleEndian (expected, 1, 4);
    append (expected, "00112233445566778899AABBCCDDEEFF");
    appendLittleEndian (expected, listAt, 8);
    expected.insert (expected.end(), component.begin(), component.end());
    append (expected, "List");
    appendLittleEndian (expected, 2, 4);
    append (expected, "Comp");
    appendLittleEndian (expected, (std::uint64_t) headerSize, 8);
    appendLittleEndian (expected, component.size(), 8);
    append (expected, "Cont"); // the controller saves nothing: empty, where the list starts
    appendLittleEndian (expected, listAt, 8);
    appendLittleEndian (expected, 0, 8);

    const juce::MemoryBlock state (component.data(), component.size());
    EXPECT_EQ (bytesOf (Vst3PresetFile::write (sequenceClassId(), state)), expected);
}

TEST (Vst3PresetFile, ClassIdIsSpelledInUpperCaseHexInByteOrder)
{
    EXPECT_EQ (Vst3PresetFile::classIdText (sequenceClassId()), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ (Vst3PresetFile::classIdText ({}), "00000000000000000000000000000000");
}
