// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Renderer.h"

#include <cmath>

namespace fernwell::render
{
// The -1000 dB floor matters because decibelsToGain() otherwise returns 0 at -100 dB and below,
// and no sample is smaller than 0. A hold of at least one sample keeps an empty quiet run from
// counting as held.
TailDetector::TailDetector (double sampleRate, double thresholdDb, double holdSeconds, double maxTailSeconds)
    : threshold (juce::Decibels::decibelsToGain ((float) thresholdDb, -1000.0f)),
      holdSamples (juce::jmax ((juce::int64) 1, (juce::int64) std::llround (holdSeconds * sampleRate))),
      maxTailSamples ((juce::int64) std::llround (maxTailSeconds * sampleRate))
{
    finished = maxTailSamples <= 0;
}

// Returns the index at which the quiet run first reaches holdSamples, or -1. The run carries over
// from block to block, so silence may span several of them.
int TailDetector::scan (const juce::AudioBuffer<float>& block, bool stopWhenHeld)
{
    int heldAt = -1;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        bool quiet = true;

        // A sample position is quiet only if every channel is below the threshold, so the loop can
        // leave at the first loud one.
        for (int ch = 0; ch < block.getNumChannels() && quiet; ++ch)
            quiet = std::abs (block.getSample (ch, i)) < threshold;

        quietRun = quiet ? quietRun + 1 : 0;

        if (quietRun >= holdSamples && heldAt < 0)
        {
            heldAt = i;

            // Stopping here leaves quietRun at the hold length, without counting samples that will
            // be cut off.
            if (stopWhenHeld)
                break;
        }
    }

    return heldAt;
}

void TailDetector::observeInputPart (const juce::AudioBuffer<float>& block)
{
    // Only the run at the input's end counts: a quiet stretch in the middle
    // of the input says nothing about the tail.
    scan (block, false);
}

// Returns how many samples from the block's start belong to the output. With a hold of 24000 and a
// run of 23900 carried in, an all-quiet block of 512 is held at index 99, so 100 samples are kept.
int TailDetector::keepFromTailBlock (const juce::AudioBuffer<float>& block)
{
    if (isFinished())
        return 0;

    // Never scans past the longest tail: with 1000 allowed and 512 kept, the next 512-sample block
    // has room for 488.
    const int room = (int) juce::jmin ((juce::int64) block.getNumSamples(), maxTailSamples - tailSamples);
    // This buffer refers to the block's samples without copying them. The cast only satisfies the
    // constructor, as scan() just reads.
    const juce::AudioBuffer<float> candidate (const_cast<float* const*> (block.getArrayOfReadPointers()),
                                              block.getNumChannels(), room);
    const int heldAt = scan (candidate, true);
    const int keep = heldAt >= 0 ? heldAt + 1 : room;

    tailSamples += keep;
    finished = heldAt >= 0 || tailSamples >= maxTailSamples;
    return keep;
}

bool TailDetector::isFinished() const noexcept
{
    // The second test covers input that already ended in enough silence: the tail is then over
    // before its first block.
    return finished || quietRun >= holdSamples;
}

//==============================================================================
MaybeProblem prepareProcessor (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    const auto layoutFor = [] (int channels) {
        // Channel counts without a canonical layout come back disabled; discrete channels let the
        // processor be asked about them too.
        auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        return set.isDisabled() ? juce::AudioChannelSet::discreteChannels (channels) : set;
    };

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (layoutFor (numChannels));
    layout.outputBuses.add (layoutFor (numChannels));

    if (! processor.setBusesLayout (layout))
        return failureProblem ("the plug-in cannot process " + juce::String (numChannels) + "-channel audio");

    // Set before prepareToPlay(), so the processor can already take offline rendering into account
    // while it prepares.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    return {};
}

std::variant<RenderResult, Problem> render (juce::AudioProcessor& processor, juce::AudioFormatReader& reader,
                                            const RenderSettings& settings, const RenderCallbacks& callbacks)
{
    const int numChannels = (int) reader.numChannels;
    const double sampleRate = reader.sampleRate;
    const int blockSize = settings.blockSize;

    juce::AudioBuffer<float> storage (numChannels, blockSize);
    juce::MidiBuffer midi;
    RenderResult result;
    RenderProgress progress;
    progress.inputTotal = reader.lengthInSamples;
    progress.sampleRate = sampleRate;

    // Stays 0 in automatic mode, where the length is known only once the detector stops.
    const juce::int64 fixedTail = settings.fixedTailSeconds.has_value()
                                      ? (juce::int64) std::llround (*settings.fixedTailSeconds * sampleRate)
                                      : 0;
    progress.tailTotal = fixedTail;

    // The plug-in's own tail length bounds the automatic tail, as it bounds a host's.
    TailDetector detector (sampleRate, settings.tailThresholdDb, settings.tailHoldSeconds, processor.getTailLengthSeconds());

    const auto stopRequested = [&] { return callbacks.shouldStop != nullptr && callbacks.shouldStop(); };
    const auto report = [&] { if (callbacks.progress != nullptr) callbacks.progress (progress); };

    // Processes storage's first numSamples samples and hands them on.
    const auto runBlock = [&] (int numSamples, bool isTail) -> MaybeProblem {
        // A view of storage, not a copy: processBlock() overwrites the input in place, which is
        // why observeInput has to be called before it.
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, numSamples);

        if (! isTail && callbacks.observeInput != nullptr)
            callbacks.observeInput (block);

        processor.processBlock (block, midi);

        int keep = numSamples;

        // A fixed tail is written in full and bypasses the detector. Input blocks are kept whole
        // too, but the detector sees their processed output, so its quiet run can continue into
        // the tail.
        if (isTail && ! settings.fixedTailSeconds.has_value())
            keep = detector.keepFromTailBlock (block);
        else if (! isTail)
            detector.observeInputPart (block);

        const juce::AudioBuffer<float> kept (storage.getArrayOfWritePointers(), numChannels, keep);

        if (callbacks.observeOutput != nullptr)
            callbacks.observeOutput (kept);

        if (! callbacks.writeOutput (kept))
            return failureProblem ("writing the output failed (is the disk full?)");

        (isTail ? result.tailSamples : result.inputSamples) += keep;
        return {};
    };

    for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockSize)
    {
        if (stopRequested())
        {
            result.stopped = true;
            return result;
        }

        // The last block may be shorter: 1200 samples in blocks of 512 are read as 512, 512 and
        // 176.
        const int numSamples = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - position);

        if (! reader.read (storage.getArrayOfWritePointers(), numChannels, position, numSamples))
            return failureProblem ("reading the input failed at sample " + juce::String (position));

        if (auto problem = runBlock (numSamples, false))
            return *problem;

        progress.inputDone = position + numSamples;
        report();
    }

    // Runs no pass at all for a fixed tail of 0, or when the detector is already finished.
    while (settings.fixedTailSeconds.has_value() ? result.tailSamples < fixedTail : ! detector.isFinished())
    {
        if (stopRequested())
        {
            result.stopped = true;
            return result;
        }

        const int numSamples = settings.fixedTailSeconds.has_value()
                                   ? (int) juce::jmin ((juce::int64) blockSize, fixedTail - result.tailSamples)
                                   : blockSize;
        // Storage still holds the last output; without clearing, it would be fed back in as input
        // instead of silence.
        storage.clear();

        if (auto problem = runBlock (numSamples, true))
            return *problem;

        // Counts kept samples, not processed ones, so a block cut short by the detector adds only
        // what was written.
        progress.tailDone = result.tailSamples;
        report();
    }

    return result;
}
} // namespace fernwell::render
