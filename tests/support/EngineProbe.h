// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

/** Reaches single stages of the processor's engine so that tests and
    benchmarks can drive them one at a time: run a stage, then measure what
    comes out of it. It hands out the stages themselves, never their numbers:
    a delay time or a filter coefficient is learnt by sending a signal through.
*/
class FernwellEngineProbe
{
public:
    using Processor = FernwellAudioProcessor;
    using DelayLine = Processor::DelayLine;
    using Duplicator = Processor::Duplicator;

    enum class Side
    {
        left,
        right
    };

    explicit FernwellEngineProbe (Processor& processorToProbe) noexcept : proc (processorToProbe) {}

    /** The voicing switch that processBlock makes when TYPE changes. */
    void rebuildTypeSettings (int typeIndex) { proc.rebuildTypeSettings (typeIndex); }

    /** The CHARACTER and low-cut bookkeeping of one block (coefficients only;
        nothing is filtered). */
    void updateCharacterFilter (float character) { proc.updateCharacterFilter (character); }
    void updateLowCutFilter (float frequencyHz) { proc.updateLowCutFilter (frequencyHz); }

    /** Runs the early stage over a stretch of any length, in pieces no longer
        than the block size given to prepareToPlay (its working memory).
        `voicing` supplies the early level, `typeIndex` switches the spring and
        modulation stages. The delays are whatever the last processed block or
        rebuild left in the lines. */
    void runEarlyStage (const TypePreset& voicing, int typeIndex,
                        const float* left, const float* right,
                        float* outLeft, float* outRight, int numSamples)
    {
        const int chunk = juce::jmax (1, (int) proc.processSpec.maximumBlockSize);

        for (int start = 0; start < numSamples; start += chunk)
        {
            const int n = juce::jmin (chunk, numSamples - start);
            proc.ensureBlockCapacity (2, n);
            proc.runEarlyStage (voicing, typeIndex, left + start, right + start,
                                outLeft + start, outRight + start, n);
        }
    }

    void runEarlyStage (int typeIndex, const float* left, const float* right,
                        float* outLeft, float* outRight, int numSamples)
    {
        runEarlyStage (Processor::typePresets[(size_t) typeIndex], typeIndex,
                       left, right, outLeft, outRight, numSamples);
    }

    DelayLine& preDelay (Side side) noexcept { return side == Side::left ? proc.preDelayL : proc.preDelayR; }
    DelayLine& earlyLine (Side side, size_t tap) noexcept { return (side == Side::left ? proc.earlyLinesL : proc.earlyLinesR)[tap]; }
    DelayLine& springLine (Side side, size_t stage) noexcept { return (side == Side::left ? proc.springLinesL : proc.springLinesR)[stage]; }

    /** Whether the last processed block left the whole wet path idle: every
        stage in use had a state of exact zeros and was fed zeros. */
    bool wetPathRested() const noexcept { return proc.wetPathRested; }

    Duplicator& toneFilter() noexcept { return proc.toneFilter; }
    Duplicator& characterFilter() noexcept { return proc.characterFilter; }
    Duplicator& lowCutFilter() noexcept { return proc.lowCutFilter; }

    /** Runs one of the engine's filters in place over the first channels of
        a buffer (no more than the filter was prepared for). */
    static void process (Duplicator& filter, juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        juce::dsp::ProcessContextReplacing<float> context (block);
        filter.process (context);
    }

private:
    Processor& proc;
};
