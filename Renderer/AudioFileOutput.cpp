// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioFileOutput.h"

#include <cmath>
#include <limits>

namespace fernwell::render
{
// Maps a file extension to a format, settles the bit depth, and writes float blocks as WAV, AIFF
// or FLAC into a temporary file that takes the target's place on commit. open() must succeed
// before write() is called, and commit() comes last because it gives up both the writer and the
// stream. A writer that takes floats gets the block as it is; for the others the samples pass
// through toWriterInteger into a reusable buffer. The writer reaches the file through
// ForwardingStream, so the file stream outlives it and can still report errors once the header is
// finished.
std::optional<OutputFormat> outputFormatFor (const juce::File& file)
{
    // JUCE returns the extension with its dot, or an empty string for a name without one, which
    // ends in nullopt below.
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav") return OutputFormat::wav;
    if (extension == ".aif" || extension == ".aiff") return OutputFormat::aiff;
    if (extension == ".flac") return OutputFormat::flac;

    return std::nullopt;
}

juce::String formatName (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::wav: return "WAV";
        case OutputFormat::aiff: return "AIFF";
        case OutputFormat::flac: return "FLAC";
    }

    return {};
}

// Keep each list in ascending order: chooseBitDepth takes the first depth above the input's, and
// the last entry as the deepest.
juce::Array<int> writableBitDepths (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::wav: return { 8, 16, 24, 32 };
        case OutputFormat::aiff: return { 8, 16, 24 };
        case OutputFormat::flac: return { 16, 24 };
    }

    return {};
}

std::variant<BitDepthChoice, Problem> chooseBitDepth (OutputFormat format, int inputBits, std::optional<int> requested)
{
    const auto writable = writableBitDepths (format);

    if (requested.has_value())
    {
        // An explicit request is not marked as differing from the input, even when it does; the
        // flag is for depths the user did not choose.
        if (writable.contains (*requested))
            return BitDepthChoice { *requested, false };

        const auto what = *requested == 32 ? juce::String ("32-bit float samples")
                                           : juce::String (*requested) + "-bit samples";
        return usageProblem ("a " + formatName (format) + " file cannot hold " + what
                             + "; use --bits 16 or 24" + (format != OutputFormat::wav ? ", or write a .wav" : ""));
    }

    if (writable.contains (inputBits))
        return BitDepthChoice { inputBits, false };

    // An 8-bit input going to FLAC becomes 16 here, and a 20-bit one becomes 24.
    for (auto bits : writable)
        if (bits > inputBits)
            return BitDepthChoice { bits, true };

    // Nothing deeper exists, as for a 32-bit input going to FLAC or AIFF, which gets 24.
    return BitDepthChoice { writable.getLast(), true };
}

int toWriterInteger (float sample, int bits) noexcept
{
    // NaN would pass both limits below, since its comparisons are false, and converting it to an
    // integer is undefined.
    if (std::isnan (sample))
        return 0;

    const double scale = std::ldexp (1.0, bits - 1);
    const double top = scale - 1.0;
    // At 16 bits the scale is 32768, so 0.5 becomes 16384 and leaves as 16384 * 65536 =
    // 1073741824. A sample of 1.0 becomes 32768 and is limited to 32767, as the shifted value
    // would otherwise overflow an int; -1.0 fits exactly.
    const double rounded = std::nearbyint ((double) sample * scale);
    const double limited = rounded > top ? top : (rounded < -scale ? -scale : rounded);

    // The writers take the top 'bits' bits of a full-range 32-bit integer.
    return (int) ((juce::int64) limited * (juce::int64 { 1 } << (32 - bits)));
}

//==============================================================================
/** The writer deletes the stream it was given when it finishes; handing it
    this proxy keeps the real stream alive, so that the last header write and
    the final flush can still be checked for errors (a full disk, say). */
class AudioFileOutput::ForwardingStream final : public juce::OutputStream
{
public:
    // Holds only a reference, so the destination must outlive the writer that owns this proxy.
    explicit ForwardingStream (juce::OutputStream& destination) : target (destination) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::OutputStream& target;
};

AudioFileOutput::AudioFileOutput (const juce::File& target, OutputFormat formatToWrite, double rate, int channels, int bitsPerSample)
    : temporary (target), format (formatToWrite), sampleRate (rate), numChannels (channels), bits (bitsPerSample)
{
}

AudioFileOutput::~AudioFileOutput()
{
    // The writer finishes its header into the stream, so it goes first.
    writer.reset();
    // After commit() both pointers are already null and these resets do nothing.
    fileStream.reset();
}

MaybeProblem AudioFileOutput::open()
{
    const auto& file = temporary.getTemporaryFile();
    const auto folder = file.getParentDirectory();

    fileStream = std::make_unique<juce::FileOutputStream> (file);

    if (fileStream->failedToOpen())
        return failureProblem ("cannot write into " + folder.getFullPathName() + ": "
                               + fileStream->getStatus().getErrorMessage());

    switch (format)
    {
        case OutputFormat::wav: audioFormat = std::make_unique<juce::WavAudioFormat>(); break;
        case OutputFormat::aiff: audioFormat = std::make_unique<juce::AiffAudioFormat>(); break;
        case OutputFormat::flac: audioFormat = std::make_unique<juce::FlacAudioFormat>(); break;
    }

    auto proxy = std::make_unique<ForwardingStream> (*fileStream);
    const int quality = format == OutputFormat::flac ? 5 : 0; // FLAC's usual compression level

    // The writer takes ownership of the stream only when creation succeeds. Until then the
    // unique_ptr holds the proxy, so the failure return below frees it.
    writer.reset (audioFormat->createWriterFor (proxy.get(), sampleRate, (unsigned int) numChannels, bits, {}, quality));

    if (writer == nullptr)
        return failureProblem ("cannot write a " + formatName (format) + " file with " + juce::String (numChannels)
                               + " channel(s) at " + juce::String (sampleRate) + " Hz and " + juce::String (bits) + " bits");

    proxy.release(); // the writer owns it now
    return {};
}

bool AudioFileOutput::write (const juce::AudioBuffer<float>& block)
{
    const int numSamples = block.getNumSamples();

    if (numSamples == 0)
        return true;

    if (writer->isFloatingPoint())
    {
        // A float writer takes its samples through the int** interface.
        auto* channels = reinterpret_cast<const int* const*> (block.getArrayOfReadPointers());
        return writer->write (const_cast<const int**> (channels), numSamples) && fileStream->getStatus().wasOk();
    }

    if (integerCapacity < numSamples)
    {
        integerCapacity = numSamples;
        // One run of integerCapacity ints per channel, not zeroed because the loop fills what is
        // used. With stereo blocks of 512, channel 1 starts at 512, and it still does for a later
        // block of 100.
        integerSamples.allocate ((size_t) (integerCapacity * numChannels), false);
    }

    integerChannels.clearQuick();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        int* dest = integerSamples.get() + ch * integerCapacity;
        const float* source = block.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
            dest[i] = toWriterInteger (source[i], bits);

        integerChannels.add (dest);
    }

    integerChannels.add (nullptr); // writers stop at the first null channel

    return writer->write (const_cast<const int**> (integerChannels.getRawDataPointer()), numSamples)
           && fileStream->getStatus().wasOk();
}

MaybeProblem AudioFileOutput::commit()
{
    // Ending the writer puts the last header bytes into the stream, and the flush pushes them to
    // disk, so the status is read after both. It is copied before the stream goes, and the file is
    // closed before it is moved.
    writer.reset();
    fileStream->flush();
    const auto status = fileStream->getStatus();
    fileStream.reset();

    if (status.failed())
        return failureProblem ("writing " + temporary.getTarget().getFullPathName() + " failed: " + status.getErrorMessage());

    return temporary.commit();
}
} // namespace fernwell::render
