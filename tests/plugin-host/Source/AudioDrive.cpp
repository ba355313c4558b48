// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioDrive.h"

#include <cmath>

namespace plughost
{

std::function<int()> fixedBlocks (int size)
{
    return [size] { return size; };
}

std::function<int()> varyingBlocks (int maxSize, juce::int64 seed)
{
    // The generator lives inside the returned function, so each copy of that function continues
    // the sequence on its own. With maxSize 512, about one call in sixteen gives 0; of the others,
    // one in eight gives 512 and the rest give 1 to 170.
    return [maxSize, random = juce::Random (seed)]() mutable {
        if (random.nextInt (16) == 0)
            return 0;

        // Mostly small and odd sizes, with the largest size now and then.
        return random.nextInt (8) == 0 ? maxSize : 1 + random.nextInt (juce::jmax (1, maxSize / 3));
    };
}

StreamStats StreamRun::run (juce::AudioPluginInstance& plugin, int maxBlockSize) const
{
    StreamStats stats;
    // Processing is in place, so the buffer needs room for whichever side has more channels.
    const auto numChannels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const auto numInputs = plugin.getTotalNumInputChannels();
    juce::AudioBuffer<float> storage (numChannels, juce::jmax (1, maxBlockSize));
    juce::MidiBuffer midi;
    juce::Random random (seed);

    const auto feedFrames = (juce::int64) std::llround (feedSeconds * sampleRate);
    const auto totalFrames = feedFrames + (juce::int64) std::llround (tailSeconds * sampleRate);
    juce::int64 done = 0;

    // A size of 0 still reaches processBlock but does not advance the stream, so nextBlockSize
    // must not return 0 for ever.
    while (done < totalFrames)
    {
        const auto size = (int) juce::jmin ((juce::int64) juce::jlimit (0, maxBlockSize, nextBlockSize()), totalFrames - done);

        if (beforeBlock)
            beforeBlock (done);

        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, size);
        block.clear();

        // Noise is drawn frame by frame, one value per input channel, so a frame's input does not
        // depend on how the stream is cut into blocks.
        for (int i = 0; i < size; ++i)
        {
            if (done + i >= feedFrames)
                break;

            for (int channel = 0; channel < numInputs; ++channel)
                block.setSample (channel, i, noiseGain * (2.0f * random.nextFloat() - 1.0f));
        }

        plugin.processBlock (block, midi);
        midi.clear();

        for (int channel = 0; channel < plugin.getTotalNumOutputChannels(); ++channel)
        {
            const auto* samples = block.getReadPointer (channel);

            for (int i = 0; i < size; ++i)
            {
                const auto x = samples[i];

                // One NaN would spoil the energy sums for good, so such samples are only flagged;
                // capture still receives them.
                if (! std::isfinite (x))
                {
                    stats.allFinite = false;
                    continue;
                }

                stats.peak = juce::jmax (stats.peak, std::abs (x));
                (done + i < feedFrames ? stats.energyWhileFed : stats.energyAfterFeed) += (double) x * x;
            }

            if (capture != nullptr)
                capture->insert (capture->end(), samples, samples + size);
        }

        done += size;
    }

    stats.framesOut = done;
    return stats;
}

} // namespace plughost
