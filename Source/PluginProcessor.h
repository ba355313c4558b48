// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "ParameterGuard.h"
#include "PresetManager.h"
#include "TypePresets.h"

#include <array>
#include <atomic>

/** The Fernwell reverb: parameters, session state, presets and the whole
    audio engine.

    The engine has no class of its own. Per block: the input is copied as the
    dry signal; an early stage (pre-delay, four early reflections per side and
    the type's spring or modulation stages) makes the wet signal; a Freeverb
    core (juce::dsp::Reverb, fully wet) reverberates it; tone, character and
    low-cut filters shape it; dry and wet are mixed linearly and the block's
    peak is published for the meter. Parameters are read once per block from
    their atomic raw values, so the audio thread takes no lock.
*/
class FernwellAudioProcessor : public juce::AudioProcessor
{
public:
    using Duplicator = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                                      juce::dsp::IIR::Coefficients<float>>;
    using DelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    FernwellAudioProcessor();
    ~FernwellAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The six voicings, indexed by the TYPE choice. */
    static const std::array<TypePreset, numReverbTypes> typePresets;

    /** Writes the 24 factory presets into the Factory folder. */
    void initializeFactoryPresets();

    /** Prepares a filter and loads a flat (1 kHz all-pass) response into it. */
    template <typename FilterType>
    void prepareFilterAsAllPass (FilterType& filter, const juce::dsp::ProcessSpec& spec, double sampleRate);

    juce::AudioProcessorValueTreeState apvts;
    BrisquelPresetManager presetManager;

    /** Peak of the last processed block in dBFS, floor -100. Written by the
        audio thread, polled by the editor. */
    std::atomic<float> outputLevelDb { -100.0f };

private:
    enum CharacterMode
    {
        Warm = 0,
        Neutral = 1,
        Bright = 2
    };

    void rebuildTypeSettings (int typeIndex);
    bool runEarlyStage (const TypePreset& type, int typeIndex, const float* left, const float* right,
                        float* outLeft, float* outRight, int numSamples) noexcept;
    void advanceModulators (int typeIndex, int numSamples) noexcept;
    float plateIncrement() const noexcept;
    int earlyLinesFlushLength() const noexcept;
    bool earlyLinesEmpty() const noexcept;
    bool springLinesEmpty() const noexcept;
    void updateCharacterFilter (float character) noexcept;
    void updateLowCutFilter (float frequencyHz) noexcept;
    void ensureBlockCapacity (int numChannels, int numSamples);
    void resetWetPath() noexcept;
    bool runCore (juce::dsp::AudioBlock<float>& wetBlock, int numChannels, bool inputKnownSilent) noexcept;
    bool runFilter (Duplicator& filter, bool& stateIsZero, juce::dsp::ProcessContextReplacing<float>& context,
                    bool inputIsZero, bool& rested) noexcept;
    float limitedFrequency (float frequencyHz) const noexcept;

    juce::dsp::ProcessSpec processSpec {};
    juce::dsp::Reverb reverb;
    Duplicator characterFilter;
    int characterMode = Neutral;
    DelayLine preDelayL { 19200 }, preDelayR { 19200 };
    std::array<DelayLine, 4> earlyLinesL, earlyLinesR;
    const float earlyTapGains[4] { 0.7f, 0.5f, 0.35f, 0.25f };
    std::array<DelayLine, 3> springLinesL, springLinesR;
    const float springDelayMs[3] { 1.5f, 2.3f, 3.7f };
    const float springCoefficient = 0.6f;
    float modPhase = 0.0f, modIncrement = 0.0f;
    Duplicator toneFilter;
    Duplicator lowCutFilter;
    float lastLowCutHz = -1.0f;
    float platePhase = 0.0f;
    const float plateRateHz = 1500.0f;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> wetBuffer;
    std::atomic<float>* typeParam = nullptr;
    std::atomic<float>* characterParam = nullptr;
    std::atomic<float>* sizeParam = nullptr;
    std::atomic<float>* decayParam = nullptr;
    std::atomic<float>* wetParam = nullptr;
    std::atomic<float>* dryParam = nullptr;
    std::atomic<float>* lpFreqParam = nullptr;
    std::atomic<float>* lpOnParam = nullptr;
    FernwellParameterGuard parameterGuard { apvts };
    int lastTypeIndex = -1;
    double currentSampleRate = 44100.0;
    float lastCharacter = 0.0f;

    // Working memory of the early stage: the summed taps of each side, and a
    // right-hand output for blocks that have no second channel to write to.
    juce::AudioBuffer<float> earlyScratch;

    // The wet path's input when the host's block holds a sample beyond the
    // wet path's limit.
    juce::AudioBuffer<float> wetInputBuffer;

    // The core's combs round their state on every pass, so a tail left alone
    // ends in a small limit cycle instead of silence. Once the core has had
    // silent input and a quiet output for long enough it is cleared and
    // rests until sound arrives again.
    int coreQuietSamples = 0;
    bool coreResting = false;

    // The rest of the chain rests on digital silence too, but only on proof
    // that its state is exactly zero, so that resting never changes a sample.
    // A delay line holds only zeros once it has taken as many zeros in a row
    // as it has slots; the early lines count from the input, the spring lines
    // from what they were fed. A filter's state is zero once the last two
    // samples in and out of it were. Unused stages keep their state frozen
    // and their flag with it, so a stage switched back on in a silence runs
    // again if it still held something.
    int earlyQuietSamples = 0;
    int springQuietSamples = 0;
    bool toneFilterAtZero = true, characterFilterAtZero = true, lowCutFilterAtZero = true;

    // Whether the last block left the whole wet path idle: every stage in use
    // was at rest and only the modulators moved on.
    bool wetPathRested = false;

    // Lets the engine tests and benchmarks drive single stages of the chain.
    friend class FernwellEngineProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FernwellAudioProcessor)
};
