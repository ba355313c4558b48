// SPDX-License-Identifier: AGPL-3.0-or-later
// The page's two pictures are art assets drawn by tools/make_pictures.py.
// The web view decodes them, the page lays them out by their natural size, and
// the resource table carries their byte counts, so a regenerated file that
// changes format, dimensions or length breaks the page. These tests read the
// files' own headers rather than trusting a decoder to be lenient.

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

const std::string paperPath = FERNWELL_SOURCE_DIR "/WebUI/img/paper.jpg";
const std::string floraPath = FERNWELL_SOURCE_DIR "/WebUI/img/flora.png";

Bytes readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

std::uint32_t bigEndian (const Bytes& bytes, std::size_t pos, std::size_t count)
{
    std::uint32_t value = 0;

    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | static_cast<std::uint32_t> (bytes[pos + i]);

    return value;
}

//==============================================================================
struct JpegFrame
{
    std::uint8_t marker = 0; // 0xc0 baseline, 0xc2 progressive, ...
    int precision = 0;
    int width = 0;
    int height = 0;
    int components = 0;
};

struct JpegWalk
{
    std::optional<JpegFrame> frame;
    int frameCount = 0;
    bool reachedScan = false;
    std::string error;
};

bool isStartOfFrame (std::uint8_t marker)
{
    // C4, C8 and CC share the range but are tables and a reserved code.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Follows the marker segments from the start of the image to the start of the
// first scan, so a segment with a wrong length (the padding comment, say)
// shows up as a walk that loses its way.
JpegWalk walkJpeg (const Bytes& bytes)
{
    JpegWalk walk;

    if (bytes.size() < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
    {
        walk.error = "no start-of-image marker";
        return walk;
    }

    std::size_t pos = 2;

    while (pos + 4 <= bytes.size())
    {
        if (bytes[pos] != 0xff)
        {
            walk.error = "no marker at offset " + std::to_string (pos);
            return walk;
        }

        const auto marker = bytes[pos + 1];

        if (marker == 0xff)
        {
            ++pos; // fill byte before a marker
            continue;
        }

        pos += 2;

        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue; // markers without a segment

        if (marker == 0xd9)
        {
            walk.error = "end of image before any scan";
            return walk;
        }

        const auto length = static_cast<std::size_t> (bigEndian (bytes, pos, 2));

        if (length < 2 || pos + length > bytes.size())
        {
            walk.error = "segment at offset " + std::to_string (pos - 2) + " runs past the file";
            return walk;
        }

        if (isStartOfFrame (marker))
        {
            ++walk.frameCount;

            if (length >= 8 && ! walk.frame.has_value())
                walk.frame = JpegFrame { marker,
                                         bytes[pos + 2],
                                         static_cast<int> (bigEndian (bytes, pos + 5, 2)),
                                         static_cast<int> (bigEndian (bytes, pos + 3, 2)),
                                         bytes[pos + 7] };
        }

        if (marker == 0xda)
        {
            walk.reachedScan = true;
            return walk;
        }

        pos += length;
    }

    walk.error = "file ends inside the headers";
    return walk;
}

//==============================================================================
struct PngChunk
{
    std::string type;
    std::size_t offset = 0; // of the chunk's data
    std::size_t length = 0;
    bool crcMatches = false;
};

std::uint32_t crc32 (const Bytes& bytes, std::size_t pos, std::size_t count)
{
    std::uint32_t crc = 0xffffffffu;

    for (std::size_t i = pos; i < pos + count; ++i)
    {
        crc ^= static_cast<std::uint32_t> (bytes[i]);

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }

    return crc ^ 0xffffffffu;
}

// Splits the file after its signature into chunks; stops at the first chunk
// that would run past the end of the file.
std::vector<PngChunk> readPngChunks (const Bytes& bytes)
{
    std::vector<PngChunk> chunks;
    std::size_t pos = 8;

    while (pos + 12 <= bytes.size())
    {
        const auto length = static_cast<std::size_t> (bigEndian (bytes, pos, 4));

        if (pos + 12 + length > bytes.size())
            break;

        PngChunk chunk;
        chunk.type.assign (bytes.begin() + static_cast<std::ptrdiff_t> (pos + 4),
                           bytes.begin() + static_cast<std::ptrdiff_t> (pos + 8));
        chunk.offset = pos + 8;
        chunk.length = length;
        chunk.crcMatches = crc32 (bytes, pos + 4, length + 4) == bigEndian (bytes, pos + 8 + length, 4);
        chunks.push_back (chunk);
        pos += 12 + length;
    }

    return chunks;
}

const Bytes pngSignature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
} // namespace

//==============================================================================
TEST (PictureFiles, PaperIsABaselineJpegOfEightBitRgbAt964By598)
{
    const auto bytes = readFile (paperPath);
    ASSERT_FALSE (bytes.empty()) << "cannot read " << paperPath;

    const auto walk = walkJpeg (bytes);
    ASSERT_TRUE (walk.error.empty()) << walk.error;
    ASSERT_TRUE (walk.reachedScan);
    ASSERT_TRUE (walk.frame.has_value());

    // Progressive (C2) files draw coarse first in some web views; the page
    // expects the plain baseline kind.
    EXPECT_EQ (walk.frame->marker, 0xc0) << "start-of-frame marker is 0x" << std::hex << int (walk.frame->marker);
    EXPECT_EQ (walk.frameCount, 1);
    EXPECT_EQ (walk.frame->precision, 8);
    EXPECT_EQ (walk.frame->width, 964);
    EXPECT_EQ (walk.frame->height, 598);
    EXPECT_EQ (walk.frame->components, 3);

    // A truncated file still parses up to its scan; its end marker does not survive.
    EXPECT_EQ (bytes[bytes.size() - 2], 0xff);
    EXPECT_EQ (bytes[bytes.size() - 1], 0xd9);
}

TEST (PictureFiles, FloraIsAnEightBitRgbaPngAt716By1156WithoutInterlacing)
{
    const auto bytes = readFile (floraPath);
    ASSERT_GE (bytes.size(), pngSignature.size()) << "cannot read " << floraPath;
    ASSERT_TRUE (std::equal (pngSignature.begin(), pngSignature.end(), bytes.begin()));

    const auto chunks = readPngChunks (bytes);
    ASSERT_FALSE (chunks.empty());

    const auto& header = chunks.front();
    ASSERT_EQ (header.type, "IHDR");
    ASSERT_EQ (header.length, 13u);

    const auto at = header.offset;
    EXPECT_EQ (bigEndian (bytes, at, 4), 716u);      // width
    EXPECT_EQ (bigEndian (bytes, at + 4, 4), 1156u); // height
    EXPECT_EQ (bytes[at + 8], 8);                    // bit depth
    EXPECT_EQ (bytes[at + 9], 6);                    // colour type: RGB with alpha
    EXPECT_EQ (bytes[at + 10], 0);                   // compression
    EXPECT_EQ (bytes[at + 11], 0);                   // filter method
    EXPECT_EQ (bytes[at + 12], 0);                   // interlace: none

    // Every chunk intact, and the file ends exactly with IEND.
    std::size_t end = 8;

    for (const auto& chunk : chunks)
    {
        SCOPED_TRACE (chunk.type + " at " + std::to_string (chunk.offset));
        EXPECT_TRUE (chunk.crcMatches);
        end = chunk.offset + chunk.length + 4;
    }

    EXPECT_EQ (chunks.back().type, "IEND");
    EXPECT_EQ (end, bytes.size());
}

TEST (PictureFiles, FloraLiesOnATransparentGround)
{
    const auto bytes = readFile (floraPath);
    ASSERT_FALSE (bytes.empty()) << "cannot read " << floraPath;

    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    const auto image = juce::PNGImageFormat().decodeImage (stream);
    ASSERT_TRUE (image.isValid());
    ASSERT_TRUE (image.hasAlphaChannel());
    ASSERT_EQ (image.getWidth(), 716);
    ASSERT_EQ (image.getHeight(), 1156);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto w = image.getWidth();
    const auto h = image.getHeight();
    const auto painted = [&pixels] (int x, int y) { return pixels.getPixelColour (x, y).getAlpha() != 0; };

    // The overlay is scaled and shifted over the paper: any colour at its
    // rim would show as a hard edge, the corners first of all.
    const std::pair<int, int> corners[] { { 0, 0 }, { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } };

    for (const auto& [x, y] : corners)
        EXPECT_FALSE (painted (x, y)) << "corner " << x << ", " << y;

    int paintedRim = 0;

    for (int x = 0; x < w; ++x)
        paintedRim += (painted (x, 0) ? 1 : 0) + (painted (x, h - 1) ? 1 : 0);

    for (int y = 0; y < h; ++y)
        paintedRim += (painted (0, y) ? 1 : 0) + (painted (w - 1, y) ? 1 : 0);

    EXPECT_EQ (paintedRim, 0);

    // And it is a drawing: neither an empty sheet nor an opaque picture.
    int drawn = 0;

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            drawn += painted (x, y) ? 1 : 0;

    const auto drawnShare = drawn / static_cast<double> (w * h);
    EXPECT_GT (drawnShare, 0.05);
    EXPECT_LT (drawnShare, 0.7);
}
