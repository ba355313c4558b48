// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioFileInput.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace fernwell::render
{
namespace
{
/** A file stream that notes when a read ends before the bytes it was asked
    for, which a WAV or AIFF reader does only past the file's end: it then
    hands out silence without saying so. */
class ShortReadWatch final : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::FileInputStream> stream) : source (std::move (stream)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto count = source->read (destBuffer, maxBytesToRead);
        ranShort = ranShort || count < maxBytesToRead;
        return count;
    }

    bool ranShort = false;

private:
    std::unique_ptr<juce::FileInputStream> source;
};

/** Whether the file holds the whole of the frame at this position. */
bool holdsFrame (juce::AudioFormatReader& reader, ShortReadWatch& watch, juce::AudioBuffer<float>& frame,
                 juce::int64 position)
{
    watch.ranShort = false;
    return reader.read (frame.getArrayOfWritePointers(), frame.getNumChannels(), position, 1) && ! watch.ranShort;
}

juce::String seconds (juce::int64 samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 2) + " s";
}
} // namespace

std::variant<std::unique_ptr<juce::AudioFormatReader>, Problem> openInput (juce::AudioFormatManager& formats,
                                                                           const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info
    {};

    if (::stat (path.toRawUTF8(), &info) != 0)
        return failureProblem ("cannot read " + path + ": " + juce::String (std::strerror (errno)));

    if (! S_ISREG (info.st_mode))
        return failureProblem ("cannot read " + path + ": not a regular file");

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        return failureProblem ("cannot read " + path + ": " + stream->getStatus().getErrorMessage());

    auto watched = std::make_unique<ShortReadWatch> (std::move (stream));
    auto* watch = watched.get();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (watched)));

    if (reader == nullptr)
        return failureProblem ("cannot read " + path + ": not a WAV, AIFF or FLAC file, or damaged");

    if (reader->numChannels == 0 || reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        return failureProblem ("cannot read " + path + ": the file has no channels or no sample rate");

    if (reader->numChannels > 2)
        return usageProblem ("cannot render " + path + ": it has " + juce::String (reader->numChannels)
                             + " channels; only mono and stereo files can be rendered");

    if (! (reader->sampleRate >= minInputSampleRate && reader->sampleRate <= maxInputSampleRate))
        return usageProblem ("cannot render " + path + ": its sample rate of " + juce::String ((juce::int64) std::llround (reader->sampleRate))
                             + " Hz is outside the " + juce::String ((int) minInputSampleRate) + " to "
                             + juce::String ((int) maxInputSampleRate) + " Hz that can be rendered");

    // A FLAC decoder reads ahead in blocks and meets the end of every file,
    // so only the uncompressed formats can be measured this way.
    const auto formatName = reader->getFormatName();
    const auto length = reader->lengthInSamples;

    if ((formatName == "WAV file" || formatName == "AIFF file") && length > 0)
    {
        juce::AudioBuffer<float> frame ((int) reader->numChannels, 1);

        if (! holdsFrame (*reader, *watch, frame, length - 1))
        {
            // Frames are stored one after the other, so the file holds every
            // frame before the first one it cuts off.
            juce::int64 present = 0, missing = length - 1;

            while (present < missing)
            {
                const auto middle = present + (missing - present) / 2;

                if (holdsFrame (*reader, *watch, frame, middle))
                    present = middle + 1;
                else
                    missing = middle;
            }

            const auto rate = reader->sampleRate;
            return failureProblem ("cannot read " + path + ": the file is cut short: its header promises "
                                   + juce::String (length) + " samples (" + seconds (length, rate)
                                   + ") but it holds only " + juce::String (present) + " (" + seconds (present, rate)
                                   + ")");
        }
    }

    return reader;
}
} // namespace fernwell::render
