// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace fernwell::test
{
/** Sets a parameter from a value in its own units (TYPE as the choice index),
    the way a host's automation would: through the parameter object. */
inline void setParameter (FernwellAudioProcessor& proc, const juce::String& id, float value)
{
    auto* parameter = proc.apvts.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void setParameters (FernwellAudioProcessor& proc,
                           std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, value] : values)
        setParameter (proc, id, value);
}

/** The value the engine reads: the raw (denormalised) atomic. */
inline float rawValue (FernwellAudioProcessor& proc, const juce::String& id)
{
    return proc.apvts.getRawParameterValue (id)->load();
}

/** Reproducible white noise in [-amplitude, amplitude]. */
inline void fillNoise (juce::AudioBuffer<float>& buffer, int seed, float amplitude = 0.5f)
{
    juce::Random random (seed);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
}

/** Whether every sample of the buffer is a finite number. */
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

/** Runs one block through the processor with an empty MIDI buffer. */
inline void process (FernwellAudioProcessor& proc, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi);
}

/** What peakDb gives for a run of exact zeros. */
constexpr float silenceDb = -200.0f;

/** Peak level of a stretch of one channel, in dB (floor silenceDb). */
inline float peakDb (const juce::AudioBuffer<float>& buffer, int channel, int start, int numSamples)
{
    return juce::Decibels::gainToDecibels (buffer.getMagnitude (channel, start, numSamples), silenceDb);
}

/** Sets the processor's buses to the given channel counts. */
inline bool setLayout (FernwellAudioProcessor& proc, int inputs, int outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
    return proc.setBusesLayout (layout);
}
} // namespace fernwell::test
