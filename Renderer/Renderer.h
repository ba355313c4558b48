// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Problem.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <variant>

namespace fernwell::render
{
/** Decides where the automatic tail ends: once the output has stayed below
    a threshold on every channel for a hold time, and at the latest after a
    maximum length. It watches the whole output, so a render whose output was
    already quiet for the hold time when the input ended gets no tail. */
class TailDetector
{
public:
    TailDetector (double sampleRate, double thresholdDb, double holdSeconds, double maxTailSeconds);

    /** Watches output that the input still produced. */
    void observeInputPart (const juce::AudioBuffer<float>& block);

    /** Watches a block of tail and returns how many of its samples the tail
        keeps; fewer than the block's when the tail ends inside it. */
    int keepFromTailBlock (const juce::AudioBuffer<float>& block);

    bool isFinished() const noexcept;

    juce::int64 getTailSamples() const noexcept { return tailSamples; }

private:
    /** Extends the quiet run over the block. Returns the first index at which
        the run reaches the hold time, or -1 when it does not in this block. */
    int scan (const juce::AudioBuffer<float>& block, bool stopWhenHeld);

    float threshold;
    juce::int64 holdSamples, maxTailSamples;
    juce::int64 quietRun = 0, tailSamples = 0;
    bool finished = false;
};

struct RenderProgress
{
    juce::int64 inputDone = 0, inputTotal = 0;
    juce::int64 tailDone = 0;
    juce::int64 tailTotal = 0; // known only for a fixed tail; 0 otherwise
    double sampleRate = 0.0;

    /** How much of the known work is done, 0 to 1. */
    double fractionDone() const noexcept
    {
        const auto total = inputTotal + tailTotal;
        return total > 0 ? (double) (inputDone + juce::jmin (tailDone, tailTotal)) / (double) total : 1.0;
    }
};

/** What the render loop hands its blocks to. Every buffer is a view of
    exactly the block's samples. */
struct RenderCallbacks
{
    std::function<bool (const juce::AudioBuffer<float>&)> writeOutput;   // false: the write failed
    std::function<void (const juce::AudioBuffer<float>&)> observeInput;  // before processing; optional
    std::function<void (const juce::AudioBuffer<float>&)> observeOutput; // optional
    std::function<void (const RenderProgress&)> progress;                // optional
    std::function<bool()> shouldStop;                                    // optional
};

struct RenderSettings
{
    int blockSize = 512;
    std::optional<double> fixedTailSeconds; // empty: the automatic tail
    double tailThresholdDb = -90.0;
    double tailHoldSeconds = 0.1;
};

struct RenderResult
{
    juce::int64 inputSamples = 0, tailSamples = 0;
    bool stopped = false; // shouldStop said so; the output is incomplete
};

/** Gives the processor a bus layout with the file's channel count on both
    sides, then prepares it for the file's rate in the render's block size. */
MaybeProblem prepareProcessor (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

/** Runs a prepared processor over the whole of the reader's audio and then
    over silence for the tail, as a host plays a file and lets it ring out. */
std::variant<RenderResult, Problem> render (juce::AudioProcessor& processor, juce::AudioFormatReader& reader,
                                            const RenderSettings& settings, const RenderCallbacks& callbacks);
} // namespace fernwell::render
