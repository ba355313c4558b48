// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A second, deliberately plain implementation of the reverb engine, for the
// tests to hold the processor against. It does every step of a block in the
// engine's order and every early-stage step sample by sample, with its own
// voicing table, delay lines, phases, reverb core and filters (built with
// the Coefficients::make... factories). It shares no code with the processor
// beyond the JUCE components both are made of, so the processor's faster
// ordering, its in-place coefficient updates and its limits all have to
// come out sample for sample the same as this.
//
// It takes the engine's agreed departures on board: non-finite input samples
// count as silence (dry and wet), the Warm low-pass stops at 0.49 x fs, the
// reverb core only runs on one- or two-channel blocks, channels beyond the
// prepared count are left unfiltered, and the reverb core is cleared and left
// alone once its input has been silent and its output within +-1e-4 for
// 0.1 s, until a block brings sound into it again.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <utility>

namespace fernwell::test::reference
{
enum TypeIndex
{
    booth = 0,
    room,
    hall,
    spring,
    plate,
    ambient,
    numTypes
};

enum ToneKind
{
    allPassTone = 0,
    lowShelfTone,
    highShelfTone,
    peakTone,
    highPassTone
};

struct Voicing
{
    float roomSize, damping, width, preDelayMs, earlyTimeScale, earlyLevel, modRateHz;
    float toneFrequencyHz, toneGainDb, toneQ;
    ToneKind toneKind;
};

/** The voicing table, typed in afresh rather than taken from the processor. */
// clang-format off
inline constexpr Voicing voicings[numTypes] {
    { 0.15f, 0.85f, 0.6f,  3.0f, 0.3f, 0.2f,  0.0f,   150.0f,  0.0f, 0.707f, highPassTone },
    { 0.5f,  0.5f,  1.0f, 15.0f, 1.0f, 0.4f,  0.0f,     0.0f,  0.0f, 0.707f, allPassTone },
    { 0.85f, 0.25f, 1.0f, 50.0f, 2.0f, 0.5f,  0.15f, 3000.0f, -2.0f, 0.5f,   highShelfTone },
    { 0.35f, 0.4f,  0.7f, 20.0f, 0.5f, 0.15f, 4.5f,   800.0f,  4.0f, 2.5f,   peakTone },
    { 0.65f, 0.3f,  1.0f,  8.0f, 0.6f, 0.6f,  0.0f,  5000.0f,  3.0f, 0.707f, highShelfTone },
    { 0.95f, 0.1f,  1.0f, 35.0f, 2.5f, 0.3f,  0.4f,  2500.0f, -3.0f, 0.5f,   highShelfTone },
};
// clang-format on

inline constexpr float tapTimesMs[4] { 7.0f, 11.0f, 17.0f, 23.0f };
inline constexpr float tapGains[4] { 0.7f, 0.5f, 0.35f, 0.25f };
inline constexpr float springTimesMs[3] { 1.5f, 2.3f, 3.7f };
inline constexpr float springG = 0.6f;
inline constexpr float plateRate = 1500.0f;
inline constexpr float twoPi = 6.283185307179586f;

inline bool hasSprings (int t) { return t == spring; }
inline bool hasSlowModulation (int t) { return t == hall || t == spring || t == ambient; }
inline bool hasPlateModulation (int t) { return t == plate; }

/** The Warm low-pass frequency for CHARACTER c, stopped at 0.49 x fs so that
    the design stays below Nyquist at low sample rates. */
inline float warmFrequency (float c, double fs)
{
    const float t = juce::jlimit (0.0f, 1.0f, (c + 100.0f) / 99.0f);
    const float f = juce::jlimit (2000.0f, 20000.0f, 2000.0f + 18000.0f * t);
    return juce::jmin (f, (float) (fs * 0.49));
}

/** The Bright shelf's gain factor for CHARACTER c: 0 to +6 dB. */
inline float brightGain (float c)
{
    const float t = juce::jlimit (0.0f, 1.0f, c / 100.0f);
    return juce::Decibels::decibelsToGain (6.0f * t);
}

/** The eight raw parameter values of one block, in the parameters' own units. */
struct Settings
{
    float type = 1.0f, character = 0.0f, wet = 25.0f, dry = 100.0f;
    float decay = 1.0f, size = 50.0f, lpFreq = 200.0f, lpOn = 0.0f;
};

using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

/** setDelay limits to the line's range too, but asserts on the way. */
inline void setDelayLimited (Line& line, float samples)
{
    line.setDelay (juce::jlimit (0.0f, (float) line.getMaximumDelayInSamples(), samples));
}

/** The early stage, one sample at a time, step by step. */
class EarlyStage
{
public:
    EarlyStage()
    {
        for (auto& line : earlyL) line.setMaximumDelayInSamples (9600);
        for (auto& line : earlyR) line.setMaximumDelayInSamples (9600);
        for (auto& line : springL) line.setMaximumDelayInSamples (960);
        for (auto& line : springR) line.setMaximumDelayInSamples (960);
    }

    void prepare (const juce::dsp::ProcessSpec& processSpec)
    {
        fs = (float) processSpec.sampleRate;

        for (auto* line : { &preDelayL, &preDelayR })
        {
            line->prepare (processSpec);
            line->reset();
        }

        for (auto* lines : { &earlyL, &earlyR })
            for (auto& line : *lines)
            {
                line.prepare (processSpec);
                line.reset();
            }

        for (auto* lines : { &springL, &springR })
            for (auto& line : *lines)
            {
                line.prepare (processSpec);
                line.reset();
            }

        modPhase = 0.0f;
        platePhase = 0.0f;
        modIncrement = 0.0f;
    }

    /** Steps 1 to 3 of a type rebuild. */
    void setType (int t)
    {
        const auto& v = voicings[t];
        modIncrement = hasSlowModulation (t) ? v.modRateHz * twoPi / fs : 0.0f;

        for (size_t k = 0; k < 4; ++k)
        {
            const float dL = tapTimesMs[k] * v.earlyTimeScale / 1000.0f * fs;
            setDelayLimited (earlyL[k], dL);
            setDelayLimited (earlyR[k], dL * 1.07f);
        }

        for (size_t s = 0; s < 3; ++s)
        {
            const float dL = springTimesMs[s] / 1000.0f * fs;
            setDelayLimited (springL[s], dL);
            setDelayLimited (springR[s], dL * 1.05f);
        }
    }

    void setPreDelay (float samples)
    {
        setDelayLimited (preDelayL, samples);
        setDelayLimited (preDelayR, samples);
    }

    std::pair<float, float> processSample (float xL, float xR, int t)
    {
        // 1. pre-delay
        preDelayL.pushSample (0, xL);
        preDelayR.pushSample (0, xR);
        const float pL = preDelayL.popSample (0);
        const float pR = preDelayR.popSample (0);

        // 2. early reflections
        float eL[4], eR[4];

        for (size_t k = 0; k < 4; ++k)
        {
            earlyL[k].pushSample (0, pL);
            earlyR[k].pushSample (0, pR);
            eL[k] = earlyL[k].popSample (0);
            eR[k] = earlyR[k].popSample (0);
        }

        // 3. sums in tap order
        float sumL = 0.0f, sumR = 0.0f;

        for (size_t k = 0; k < 4; ++k)
        {
            sumL += tapGains[k] * eL[k];
            sumR += tapGains[k] * eR[k];
        }

        // 4. the pre-delayed input stays in
        float sL = pL + voicings[t].earlyLevel * sumL;
        float sR = pR + voicings[t].earlyLevel * sumR;

        // 5. spring stages: pop before push
        if (hasSprings (t))
        {
            for (size_t s = 0; s < 3; ++s)
            {
                sL = springStage (springL[s], sL);
                sR = springStage (springR[s], sR);
            }
        }

        // 6. slow modulation
        if (hasSlowModulation (t))
        {
            modPhase += modIncrement;

            if (modPhase >= twoPi)
                modPhase -= twoPi;

            sL *= 1.0f + 0.03f * std::sin (modPhase);
            sR *= 1.0f + 0.03f * std::sin (modPhase + 0.5f);
        }

        // 7. Plate modulation
        if (hasPlateModulation (t))
        {
            platePhase += plateRate * twoPi / fs;

            if (platePhase >= twoPi)
                platePhase -= twoPi;

            sL += sL * std::sin (platePhase) * 0.08f;
            sR += sR * std::sin (platePhase) * 0.08f;
        }

        return { sL, sR };
    }

private:
    static float springStage (Line& line, float x)
    {
        const float d = line.popSample (0);
        line.pushSample (0, x + springG * d);
        return d + springG * (x - springG * d);
    }

    float fs = 44100.0f;
    Line preDelayL { 19200 }, preDelayR { 19200 };
    std::array<Line, 4> earlyL, earlyR;
    std::array<Line, 3> springL, springR;
    float modPhase = 0.0f, modIncrement = 0.0f, platePhase = 0.0f;
};

/** The whole block, steps 1 to 20. */
class Chain
{
public:
    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    using Coeffs = juce::dsp::IIR::Coefficients<float>;

    /** totalInputs and totalOutputs are the bus channel counts a host set up;
        the filters get one state per output channel. */
    void prepare (double sampleRate, int maxBlockSize, int totalInputs, int totalOutputs)
    {
        numInputs = totalInputs;
        numOutputs = totalOutputs;
        fs = sampleRate;
        processSpec = { sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) totalOutputs };

        reverb.prepare (processSpec);
        reverb.reset();

        prepareAsAllPass (characterFilter);
        characterMode = neutral;
        prepareAsAllPass (toneFilter);

        lowCutFilter.prepare (processSpec);
        lowCutFilter.reset();
        *lowCutFilter.state = *Coeffs::makeHighPass (fs, 200.0f);
        lastLowCutHz = -1.0f;

        early.prepare (processSpec);
        lastType = -1;
        coreQuietSamples = 0;
        coreResting = false;
    }

    void process (juce::AudioBuffer<float>& buffer, const Settings& p)
    {
        juce::ScopedNoDenormals noDenormals; // 1
        const int n = buffer.getNumSamples(), channels = buffer.getNumChannels();

        if (n == 0) // 2
            return;

        if (channels == 0)
        {
            outputLevelDb = -100.0f;
            return;
        }

        for (int ch = numInputs; ch < juce::jmin (numOutputs, channels); ++ch) // 3
            buffer.clear (ch, 0, n);

        const int t = juce::jlimit (0, numTypes - 1, (int) p.type); // 4, 5
        const auto& v = voicings[t];

        if (t != lastType) // 6
        {
            early.setType (t);
            setToneCoefficients (v);
            lastType = t;
        }

        const float sizeScale = (p.size / 100.0f * 0.5f + 0.5f) * v.roomSize; // 7

        juce::AudioBuffer<float> dry (channels, n); // 8
        for (int ch = 0; ch < channels; ++ch)
            for (int j = 0; j < n; ++j)
            {
                const float x = buffer.getSample (ch, j);
                dry.setSample (ch, j, std::isfinite (x) ? x : 0.0f);
            }

        const float* left = dry.getReadPointer (0); // 9
        const float* right = channels >= 2 ? dry.getReadPointer (1) : left;

        early.setPreDelay ((float) (v.preDelayMs / 1000.0f * fs)); // 10

        juce::AudioBuffer<float> wet (channels, n); // 11
        wet.clear();

        const float roomSize = juce::jlimit (0.0f, 1.0f, sizeScale * p.decay); // 12
        const float damping = juce::jlimit (0.0f, 1.0f, v.damping / p.decay);

        for (int j = 0; j < n; ++j) // 13
        {
            const auto [sL, sR] = early.processSample (left[j], right[j], t);
            wet.setSample (0, j, sL);

            if (channels >= 2)
                wet.setSample (1, j, sR);
        }

        juce::Reverb::Parameters core; // 14
        core.roomSize = roomSize;
        core.damping = damping;
        core.wetLevel = 1.0f;
        core.dryLevel = 0.0f;
        core.width = v.width;
        core.freezeMode = 0.0f;
        reverb.setParameters (core);

        juce::dsp::AudioBlock<float> wetBlock (wet); // 15

        if (channels == 1 || channels == 2)
            runCore (wet);

        auto filtered = wetBlock.getSubsetChannelBlock (0, juce::jmin ((size_t) channels, (size_t) numOutputs));
        juce::dsp::ProcessContextReplacing<float> filterContext (filtered);

        if (t != room) // 16
            toneFilter.process (filterContext);

        updateCharacter (p.character); // 17
        if (characterMode != neutral)
            characterFilter.process (filterContext);

        if (p.lpOn >= 0.5f) // 18
        {
            if (std::abs (p.lpFreq - lastLowCutHz) > 0.5f)
            {
                *lowCutFilter.state = *Coeffs::makeHighPass (fs, p.lpFreq);
                lastLowCutHz = p.lpFreq;
            }

            lowCutFilter.process (filterContext);
        }

        const float dryGain = p.dry / 100.0f, wetGain = p.wet / 100.0f; // 19
        for (int ch = 0; ch < channels; ++ch)
            for (int j = 0; j < n; ++j)
                buffer.setSample (ch, j, dry.getSample (ch, j) * dryGain + wet.getSample (ch, j) * wetGain);

        float peak = 0.0f; // 20
        for (int ch = 0; ch < channels; ++ch)
            for (int j = 0; j < n; ++j)
                peak = juce::jmax (peak, std::abs (buffer.getSample (ch, j)));

        outputLevelDb = peak > 0.00001f ? juce::Decibels::gainToDecibels (peak) : -100.0f;
    }

    float outputLevelDb = -100.0f;

private:
    enum
    {
        warm = 0,
        neutral = 1,
        bright = 2
    };

    /** The core with its rest: a block of silence into a core whose output
        has stayed small for long enough clears it, and a cleared core is
        left alone until sound comes in. */
    void runCore (juce::AudioBuffer<float>& wet)
    {
        bool silentIn = true;

        for (int ch = 0; ch < wet.getNumChannels(); ++ch)
            for (int j = 0; j < wet.getNumSamples(); ++j)
                if (! juce::exactlyEqual (wet.getSample (ch, j), 0.0f))
                    silentIn = false;

        if (! silentIn)
        {
            coreResting = false;
            coreQuietSamples = 0;
        }

        if (coreResting)
            return;

        juce::dsp::AudioBlock<float> block (wet);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));

        if (! silentIn)
            return;

        bool quiet = true;

        for (int ch = 0; ch < wet.getNumChannels(); ++ch)
            for (int j = 0; j < wet.getNumSamples(); ++j)
                if (std::abs (wet.getSample (ch, j)) >= 1.0e-4f)
                    quiet = false;

        coreQuietSamples = quiet ? coreQuietSamples + wet.getNumSamples() : 0;

        if (coreQuietSamples >= (int) (0.1 * fs))
        {
            reverb.reset();
            coreResting = true;
        }
    }

    void prepareAsAllPass (Filter& filter)
    {
        filter.prepare (processSpec);
        filter.reset();
        *filter.state = *Coeffs::makeAllPass (fs, 1000.0f);
    }

    void setToneCoefficients (const Voicing& v)
    {
        const float gain = juce::Decibels::decibelsToGain (v.toneGainDb);

        switch (v.toneKind)
        {
            case allPassTone: *toneFilter.state = *Coeffs::makeAllPass (fs, 1000.0f); break;
            case lowShelfTone: *toneFilter.state = *Coeffs::makeLowShelf (fs, v.toneFrequencyHz, v.toneQ, gain); break;
            case highShelfTone: *toneFilter.state = *Coeffs::makeHighShelf (fs, v.toneFrequencyHz, v.toneQ, gain); break;
            case peakTone: *toneFilter.state = *Coeffs::makePeakFilter (fs, v.toneFrequencyHz, v.toneQ, gain); break;
            case highPassTone: *toneFilter.state = *Coeffs::makeHighPass (fs, v.toneFrequencyHz, v.toneQ); break;
        }
    }

    void updateCharacter (float c)
    {
        const int mode = c < -0.5f ? warm : (c > 0.5f ? bright : neutral);

        if (mode != characterMode)
        {
            characterFilter.reset();
            characterMode = mode;
            lastCharacter = c - 1.0f;
        }

        if (mode == warm && std::abs (c - lastCharacter) > 0.1f)
        {
            *characterFilter.state = *Coeffs::makeLowPass (fs, warmFrequency (c, fs));
            lastCharacter = c;
        }
        else if (mode == bright && std::abs (c - lastCharacter) > 0.1f)
        {
            *characterFilter.state = *Coeffs::makeHighShelf (fs, 4000.0f, 0.707f, brightGain (c));
            lastCharacter = c;
        }
    }

    double fs = 44100.0;
    int numInputs = 2, numOutputs = 2;
    juce::dsp::ProcessSpec processSpec {};
    juce::dsp::Reverb reverb;
    Filter characterFilter, toneFilter, lowCutFilter;
    int characterMode = neutral;
    float lastCharacter = 0.0f, lastLowCutHz = -1.0f;
    EarlyStage early;
    int lastType = -1;
    int coreQuietSamples = 0;
    bool coreResting = false;
};
} // namespace fernwell::test::reference
