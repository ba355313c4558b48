// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginStateBlock.h"

namespace plughost::PluginStateBlock
{

namespace
{
// Spelled as single characters so that sizeof (magic) is 4. A string literal would add a
// terminating zero, which the comparisons would then demand and encode would write into the block.
constexpr char magic[] = { 'V', 'C', '2', '!' };
// Four magic bytes and four length bytes. With the closing zero byte, the smallest block is
// headerSize + 1, or 9 bytes, which holds empty text.
constexpr size_t headerSize = 8;
const juce::String xmlDeclaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// Needs four readable bytes, so callers check the block's size first. Each byte is widened to
// unsigned before its shift, because a byte of 0x80 or more shifted by 24 would overflow a signed
// int. The bytes 2C 01 00 00 give 44 + 256 = 300.
juce::uint32 readLittleEndian32 (const juce::uint8* bytes)
{
    return (juce::uint32) bytes[0] | ((juce::uint32) bytes[1] << 8)
           | ((juce::uint32) bytes[2] << 16) | ((juce::uint32) bytes[3] << 24);
}

// The VST3 host code's own wrapper is the same binary XML; it is decoded
// without the one-line checks that only the plug-in's block must meet.
std::unique_ptr<juce::XmlElement> readBinaryXml (const juce::MemoryBlock& block)
{
    if (block.getSize() < headerSize + 1 || std::memcmp (block.getData(), magic, sizeof (magic)) != 0)
        return nullptr;

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // A length field that is too large is cut to the bytes present, not refused as in decode, so
    // the read stays inside the block.
    const auto length = juce::jmin ((size_t) readLittleEndian32 (bytes + 4), block.getSize() - headerSize);
    return juce::parseXML (juce::String::fromUTF8 ((const char*) bytes + headerSize, (int) length));
}

juce::MemoryBlock writeBinaryXml (const juce::XmlElement& element)
{
    return encode (element.toString (juce::XmlElement::TextFormat().singleLine()));
}

// Both formats' host code and the LV2 wrapper use the framework's own
// base64 flavour (MemoryBlock::toBase64Encoding), so the same pair reads it.
bool decodeBase64 (const juce::String& text, juce::MemoryBlock& block, juce::String& problem)
{
    // Emptied first, so that a failed decode cannot leave an earlier block's bytes behind.
    block.reset();

    if (block.fromBase64Encoding (text.trim()))
        return true;

    problem = "the plug-in's block is not in the framework's base64 form";
    return false;
}

// The VST3 host code keeps the component's state, base64-encoded, in the
// "IComponent" element of its own binary-XML "VST3PluginState" document.
bool readComponentState (const juce::MemoryBlock& hostState, juce::MemoryBlock& componentState, juce::String& problem)
{
    const auto wrapper = readBinaryXml (hostState);
    // The element belongs to wrapper, so wrapper has to stay alive while component is used. An
    // undecodable wrapper and a missing element both end as null here and share one message.
    const auto* component = wrapper != nullptr ? wrapper->getChildByName ("IComponent") : nullptr;

    if (component == nullptr)
    {
        problem = "the VST3 state has no IComponent element";
        return false;
    }

    return decodeBase64 (component->getAllSubText(), componentState, problem);
}

// JUCE's VST3 wrapper appends data of its own (bypass and program, ending
// in "JUCEPrivateData") after the plug-in's block; the block's length
// field tells where the block ends.
bool splitComponentState (const juce::MemoryBlock& componentState,
                          juce::MemoryBlock& ownBlock,
                          juce::MemoryBlock& wrapperData,
                          juce::String& problem)
{
    if (componentState.getSize() < headerSize + 1)
    {
        problem = "the VST3 component state is only " + juce::String ((int) componentState.getSize()) + " bytes";
        return false;
    }

    const auto* bytes = static_cast<const juce::uint8*> (componentState.getData());
    // Header, text and closing zero: a length field of 300 gives a block of 309 bytes, and in a
    // component state of 400 bytes the other 91 are the wrapper's. The magic and the zero byte are
    // not checked here; decode does that.
    const auto blockSize = headerSize + (size_t) readLittleEndian32 (bytes + 4) + 1;

    if (blockSize > componentState.getSize())
    {
        problem = "the block's length field points past the VST3 component state";
        return false;
    }

    ownBlock.replaceAll (bytes, blockSize);
    wrapperData.replaceAll (bytes + blockSize, componentState.getSize() - blockSize);
    return true;
}

// The Turtle text that LV2 hosting saves holds the block as a quoted
// string after the plug-in's "...StateString>" property.
bool findTurtleValue (const juce::String& turtle, int& valueStart, int& valueEnd, juce::String& problem)
{
    const auto property = turtle.indexOf ("StateString>");

    if (property < 0)
    {
        problem = "the LV2 state has no StateString property";
        return false;
    }

    const auto openQuote = turtle.indexOfChar (property, '"');
    // Without an opening quote the search is skipped, since starting again at 0 could find an
    // unrelated quote earlier in the document.
    const auto closeQuote = openQuote < 0 ? -1 : turtle.indexOfChar (openQuote + 1, '"');

    if (closeQuote < 0)
    {
        problem = "the LV2 state's StateString has no quoted value";
        return false;
    }

    // The range is half-open and leaves out both quotes. In StateString> "4.abcd" with the
    // property at 0, the opening quote is at 13, so start is 14 and end is 20.
    valueStart = openQuote + 1;
    valueEnd = closeQuote;
    return true;
}
} // namespace

bool decode (const juce::MemoryBlock& block, juce::String& xmlText, juce::String& problem)
{
    if (block.getSize() < headerSize + 1)
    {
        problem = "block of " + juce::String ((int) block.getSize()) + " bytes is too short";
        return false;
    }

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    if (std::memcmp (bytes, magic, sizeof (magic)) != 0)
    {
        problem = "block does not start with \"VC2!\"";
        return false;
    }

    const auto length = (size_t) readLittleEndian32 (bytes + 4);

    // Must match exactly, so a block with trailing data fails: 309 bytes need a length field of
    // 300. The size check above keeps this unsigned subtraction from wrapping.
    if (length != block.getSize() - headerSize - 1)
    {
        problem = "length field " + juce::String ((juce::int64) length) + " is not the block size minus 9 ("
                  + juce::String ((juce::int64) block.getSize() - 9) + ")";
        return false;
    }

    if (bytes[block.getSize() - 1] != 0)
    {
        problem = "block does not end with a zero byte";
        return false;
    }

    xmlText = juce::String::fromUTF8 ((const char*) bytes + headerSize, (int) length);

    // xmlText is already filled at this point, so a false return from this check leaves the text
    // in it, while the earlier failures leave it untouched.
    if (! xmlText.startsWith (xmlDeclaration + " <") || xmlText.containsAnyOf ("\r\n"))
    {
        problem = "XML text is not the declaration, one space and a one-line document: " + xmlText.substring (0, 80);
        return false;
    }

    return true;
}

juce::MemoryBlock encode (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    out.write (magic, sizeof (magic));
    // The length counts UTF-8 bytes, not characters, and leaves out the closing zero. A text with
    // one two-byte character has a length one greater than its character count.
    out.writeInt ((int) xmlText.getNumBytesAsUTF8()); // little-endian, as the framework writes it
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

bool extract (const juce::String& formatName,
              const juce::MemoryBlock& hostState,
              juce::MemoryBlock& ownBlock,
              juce::String& problem)
{
    // Every other format name is handled as LV2.
    if (formatName == "VST3")
    {
        juce::MemoryBlock componentState, wrapperData;
        return readComponentState (hostState, componentState, problem)
               && splitComponentState (componentState, ownBlock, wrapperData, problem);
    }

    const auto turtle = hostState.toString();
    int start = 0, end = 0;

    if (! findTurtleValue (turtle, start, end, problem))
        return false;

    return decodeBase64 (turtle.substring (start, end), ownBlock, problem);
}

bool replace (const juce::String& formatName,
              const juce::MemoryBlock& hostState,
              const juce::MemoryBlock& ownBlock,
              juce::MemoryBlock& result,
              juce::String& problem)
{
    if (formatName == "VST3")
    {
        auto wrapper = readBinaryXml (hostState);
        auto* component = wrapper != nullptr ? wrapper->getChildByName ("IComponent") : nullptr;

        if (component == nullptr)
        {
            problem = "the VST3 state has no IComponent element";
            return false;
        }

        juce::MemoryBlock componentState, oldBlock, wrapperData;

        // The old block is split off only to find where the wrapper's own data starts; its
        // contents are dropped.
        if (! decodeBase64 (component->getAllSubText(), componentState, problem)
            || ! splitComponentState (componentState, oldBlock, wrapperData, problem))
            return false;

        // The new block may differ in length, since its own length field marks where the wrapper's
        // data begins. With 91 bytes of wrapper data, a block of 350 bytes gives a state of 441.
        // ownBlock is not checked, so a malformed one goes in as given.
        juce::MemoryBlock newState (ownBlock);
        newState.append (wrapperData.getData(), wrapperData.getSize());
        // The old text is a child element too. Left in place, it would be joined to the new text
        // when getAllSubText reads the element back.
        component->deleteAllChildElements();
        component->addTextElement (newState.toBase64Encoding());
        result = writeBinaryXml (*wrapper);
        return true;
    }

    const auto turtle = hostState.toString();
    int start = 0, end = 0;

    if (! findTurtleValue (turtle, start, end, problem))
        return false;

    // Start and end are character positions in the string, so the edit is made there and only the
    // result is turned into bytes. Everything outside the quotes stays as it was.
    const auto edited = turtle.replaceSection (start, end - start, ownBlock.toBase64Encoding());
    result.replaceAll (edited.toRawUTF8(), edited.getNumBytesAsUTF8());
    return true;
}

} // namespace plughost::PluginStateBlock
