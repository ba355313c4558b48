// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace plughost
{

/** What came out of a stream of blocks. */
struct StreamStats
{
    bool allFinite = true;
    float peak = 0.0f;
    double energyWhileFed = 0.0;  // sum of squares while noise went in
    double energyAfterFeed = 0.0; // sum of squares of the tail after the noise stopped
    juce::int64 framesOut = 0;
};

/** Runs a prepared plug-in the way a host's audio callback does: seeded noise
    for 'feedSeconds', then silence for 'tailSeconds', in blocks of the sizes
    that nextBlockSize gives (at most the size the plug-in was prepared with).
    The same seed and block sizes give the same input, sample for sample.
*/
struct StreamRun
{
    double sampleRate = 48000.0;
    double feedSeconds = 1.0;
    double tailSeconds = 0.0;
    float noiseGain = 0.25f;
    juce::int64 seed = 1234;
    std::function<int()> nextBlockSize;

    /** Called before each block with the frames already processed. */
    std::function<void (juce::int64 framesDone)> beforeBlock;

    /** If set, receives every output sample, channel after channel per block. */
    std::vector<float>* capture = nullptr;

    StreamStats run (juce::AudioPluginInstance& plugin, int maxBlockSize) const;
};

/** A block-size sequence that never changes. */
std::function<int()> fixedBlocks (int size);

/** A seeded sequence of sizes from 0 to maxSize, zero now and then, as some
    hosts send around loop points and automation splits.
*/
std::function<int()> varyingBlocks (int maxSize, juce::int64 seed);

} // namespace plughost
