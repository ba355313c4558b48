// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Problem.h"
#include "TemporarySibling.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <variant>

namespace fernwell::render
{
enum class OutputFormat
{
    wav,
    aiff,
    flac
};

/** The format that OUTPUT's extension names (.wav, .aif, .aiff, .flac, any case). */
std::optional<OutputFormat> outputFormatFor (const juce::File& file);

juce::String formatName (OutputFormat format);

/** Bit depths the format's JUCE writer can store; for WAV, 32 is float. */
juce::Array<int> writableBitDepths (OutputFormat format);

struct BitDepthChoice
{
    int bits = 24;
    bool differsFromInput = false; // the input's depth could not be kept
};

/** An explicit request must be writable, or it is a usage problem. Without
    one the input's depth is kept when the format can store it; otherwise the
    next deeper writable depth, or failing that the deepest one. */
std::variant<BitDepthChoice, Problem> chooseBitDepth (OutputFormat format, int inputBits, std::optional<int> requested);

/** A float sample as the 32-bit integer that JUCE's fixed-point writers take,
    rounded at the target depth and limited to its range. A sample that came
    from a file of that depth comes back as exactly the same integer, which
    JUCE's own float writer does not guarantee above half scale. */
int toWriterInteger (float sample, int bits) noexcept;

/** An audio file being written beside its target, renamed over it by commit(). */
class AudioFileOutput
{
public:
    AudioFileOutput (const juce::File& target, OutputFormat format, double sampleRate, int numChannels, int bits);
    ~AudioFileOutput();

    MaybeProblem open();

    /** Appends every sample of the block. False when the disk refused. */
    bool write (const juce::AudioBuffer<float>& block);

    /** Finishes the file (headers, flush) and moves it over the target. */
    MaybeProblem commit();

private:
    class ForwardingStream;

    TemporarySibling temporary;
    OutputFormat format;
    double sampleRate;
    int numChannels, bits;
    std::unique_ptr<juce::FileOutputStream> fileStream;
    std::unique_ptr<juce::AudioFormat> audioFormat;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::HeapBlock<int> integerSamples;
    int integerCapacity = 0;
    juce::Array<int*> integerChannels;

    JUCE_DECLARE_NON_COPYABLE (AudioFileOutput)
};
} // namespace fernwell::render
