// SPDX-License-Identifier: AGPL-3.0-or-later
// A host at its most careless, for a few seconds: between blocks of random
// sizes it moves every parameter, switches the voicing, and now and then
// changes the sample rate or the bus layout (stopping and preparing again, as
// hosts do), while the input switches between noise, silence, full-scale
// square waves, denormal-range values and the occasional NaN or infinity.
// Every output sample and the meter must stay finite and bounded, and once the
// input stops the tail must die away. The run is seeded, so a failure names
// the seed and the block that reproduce it; FERNWELL_STRESS_SEED picks
// another seed for a run of one's own.

#include <gtest/gtest.h>

#include "ProcessorTestUtils.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

using namespace fernwell::test;

namespace
{
struct HostLayout
{
    int inputs, outputs;
};

const HostLayout layouts[] { { 2, 2 }, { 1, 1 }, { 1, 2 }, { 2, 1 }, { 4, 4 }, { 6, 6 } };

const double sampleRates[] { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0,
                             48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

const int blockLimits[] { 16, 64, 256, 512, 1024, 4096 };

// Far above anything the loudest input gives through the longest, brightest
// setting (a full-scale square wave into a core that holds its energy reaches
// about +32 dBFS), far below what a filter going unstable or a core poisoned
// by NaN produces.
constexpr float outputLimit = 1000.0f; // +60 dBFS

constexpr int numSegments = 160;
constexpr int tailEverySegments = 40;
constexpr double tailSeconds = 12.0; // the declared tail is 10 s

enum class Signal
{
    noise,
    silence,
    square,
    denormal,
    fullScaleDc,
    count
};

const char* signalName (Signal s)
{
    switch (s)
    {
        case Signal::noise: return "noise";
        case Signal::silence: return "silence";
        case Signal::square: return "full-scale square";
        case Signal::denormal: return "denormals";
        case Signal::fullScaleDc: return "full-scale DC";
        case Signal::count: break;
    }

    return "?";
}

std::uint32_t chosenSeed()
{
    if (const char* text = std::getenv ("FERNWELL_STRESS_SEED"))
        return (std::uint32_t) std::strtoul (text, nullptr, 10);

    return 20250611u;
}

class RandomHost
{
public:
    explicit RandomHost (std::uint32_t seed) : rng (seed) {}

    int uniformInt (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); }
    float uniformFloat (float low, float high) { return std::uniform_real_distribution<float> (low, high) (rng); }
    bool chance (double probability) { return std::bernoulli_distribution (probability) (rng); }

    template <typename T, size_t N>
    const T& pick (const T (&items)[N]) { return items[(size_t) uniformInt (0, (int) N - 1)]; }

    /** Moves some parameters, as automation and a user at the page would:
        anywhere in the range, with the ends of the range more often. */
    void moveParameters (FernwellAudioProcessor& proc)
    {
        for (auto* parameter : proc.getParameters())
        {
            if (! chance (0.15))
                continue;

            const float value = chance (0.3) ? (chance (0.5) ? 0.0f : 1.0f) : uniformFloat (0.0f, 1.0f);
            parameter->setValueNotifyingHost (value);
        }
    }

    void fill (juce::AudioBuffer<float>& block, Signal signal)
    {
        const int n = block.getNumSamples();
        const float amplitude = uniformFloat (0.0f, 1.0f);
        const int halfPeriod = uniformInt (1, 1000);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* data = block.getWritePointer (ch);

            for (int i = 0; i < n; ++i)
            {
                switch (signal)
                {
                    case Signal::noise: data[i] = uniformFloat (-amplitude, amplitude); break;
                    case Signal::silence: data[i] = 0.0f; break;
                    case Signal::square: data[i] = ((squarePhase + i) / halfPeriod) % 2 == 0 ? 1.0f : -1.0f; break;
                    case Signal::fullScaleDc: data[i] = ch % 2 == 0 ? 1.0f : -1.0f; break;
                    case Signal::denormal:
                    {
                        // Exponent bits zero, any mantissa and sign: every
                        // subnormal float, from 1.4e-45 up to 1.2e-38.
                        const auto bits = (std::uint32_t) uniformInt (1, 0x007fffff) | (chance (0.5) ? 0x80000000u : 0u);
                        data[i] = std::bit_cast<float> (bits);
                        break;
                    }
                    case Signal::count: break;
                }
            }
        }

        squarePhase += n;

        // A host bug or a broken plug-in upstream: a few bad samples, or a
        // whole block of them.
        if (n > 0 && chance (0.05))
        {
            const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

            if (chance (0.2))
            {
                for (int ch = 0; ch < block.getNumChannels(); ++ch)
                    juce::FloatVectorOperations::fill (block.getWritePointer (ch), pick (bad), n);
            }
            else
            {
                for (int k = uniformInt (1, 3); --k >= 0;)
                    block.setSample (uniformInt (0, block.getNumChannels() - 1), uniformInt (0, n - 1), pick (bad));
            }
        }
    }

private:
    std::mt19937 rng;
    int squarePhase = 0;
};

/** Empty when every sample is finite and within the limit, else where not. */
std::string findBadSample (const juce::AudioBuffer<float>& block)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (const float x = block.getSample (ch, i); ! (std::abs (x) <= outputLimit))
                return "channel " + std::to_string (ch) + ", sample " + std::to_string (i) + " is " + std::to_string (x);

    return {};
}

std::string describe (FernwellAudioProcessor& proc)
{
    std::string text;

    for (auto* parameter : proc.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            text += ranged->getParameterID().toStdString() + "=" + std::to_string (rawValue (proc, ranged->getParameterID())) + " ";

    return text;
}

/** Silence in, for longer than the declared tail: while the tail is still
    audible (above -80 dBFS) the peak of each second must not rise, and the
    last second must be far below the first. Further down, the core's modes
    beat against each other by more than a dB from second to second. */
void checkTailDiesAway (FernwellAudioProcessor& proc, int numChannels, double sampleRate, int blockSize)
{
    juce::AudioBuffer<float> block (numChannels, blockSize);
    const int samplesPerSecond = (int) sampleRate;
    std::vector<float> peaks;
    float peak = 0.0f;
    int inSecond = 0;

    for (int done = 0; done < (int) (tailSeconds * sampleRate); done += blockSize)
    {
        block.clear();
        process (proc, block);

        const auto bad = findBadSample (block);
        ASSERT_TRUE (bad.empty()) << "in the tail: " << bad;

        peak = juce::jmax (peak, block.getMagnitude (0, blockSize));
        inSecond += blockSize;

        if (inSecond >= samplesPerSecond)
        {
            peaks.push_back (peak);
            peak = 0.0f;
            inSecond = 0;
        }
    }

    ASSERT_GE (peaks.size(), 10u);

    for (size_t s = 1; s < peaks.size(); ++s)
        EXPECT_TRUE (peaks[s] <= peaks[s - 1] * 1.122f || peaks[s - 1] < 1.0e-4f) // 1 dB of leeway for beating
            << "second " << s << " of the tail peaks at " << peaks[s] << " after " << peaks[s - 1];

    EXPECT_TRUE (peaks.back() <= peaks.front() * 0.01f || peaks.back() < 1.0e-5f)
        << "after " << tailSeconds << " s the tail still peaks at " << peaks.back() << " (first second " << peaks.front() << ")";
}
} // namespace

TEST (Stress, ACarelessHostNeverGetsANonFiniteOrRunawayOutputAndTheTailDiesAway)
{
    const auto seed = chosenSeed();
    RandomHost host (seed);
    FernwellAudioProcessor proc;
    juce::AudioBuffer<float> storage;
    juce::MidiBuffer midi;

    HostLayout layout { 2, 2 };
    double sampleRate = 0.0;
    int maxBlock = 0;

    for (int segment = 0; segment < numSegments; ++segment)
    {
        // Most segments carry on as they are; some change the rate, the
        // block size or the layout, which a host does between stop and play.
        const bool first = segment == 0;
        const bool newLayout = first || host.chance (0.2);
        const bool newRate = first || newLayout || host.chance (0.3);

        if (newRate)
        {
            proc.releaseResources();

            if (newLayout)
            {
                layout = host.pick (layouts);
                ASSERT_TRUE (setLayout (proc, layout.inputs, layout.outputs));
            }

            sampleRate = host.pick (sampleRates);
            maxBlock = host.pick (blockLimits);
            proc.prepareToPlay (sampleRate, maxBlock);
        }

        const int channels = juce::jmax (layout.inputs, layout.outputs);
        storage.setSize (channels + 1, maxBlock * 2, false, false, true);
        const auto where = "seed " + std::to_string (seed) + ", segment " + std::to_string (segment) + ": "
                           + std::to_string (layout.inputs) + " in, " + std::to_string (layout.outputs) + " out at "
                           + std::to_string ((int) sampleRate) + " Hz, blocks up to " + std::to_string (maxBlock);

        for (int b = host.uniformInt (10, 50); --b >= 0;)
        {
            host.moveParameters (proc);

            // Mostly what was promised; sometimes nothing, sometimes more
            // samples or a channel more or less than the host prepared for.
            int numSamples = host.uniformInt (1, maxBlock);

            if (host.chance (0.03))
                numSamples = host.chance (0.5) ? 0 : host.uniformInt (maxBlock + 1, maxBlock * 2);

            int numChannels = channels;

            if (host.chance (0.02))
                numChannels = juce::jlimit (1, channels + 1, channels + (host.chance (0.5) ? 1 : -1));

            const auto signal = (Signal) host.uniformInt (0, (int) Signal::count - 1);
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, 0, numSamples);
            host.fill (block, signal);
            proc.processBlock (block, midi);

            const auto bad = findBadSample (block);
            const float level = proc.outputLevelDb.load();

            ASSERT_TRUE (bad.empty()) << where << ", " << signalName (signal) << " in, " << describe (proc) << ": " << bad;
            ASSERT_TRUE (std::isfinite (level) && level >= -100.0f && level <= 60.0f)
                << where << ", " << signalName (signal) << " in, " << describe (proc) << ": the meter reads " << level;
        }

        if (segment % tailEverySegments == tailEverySegments - 1)
        {
            SCOPED_TRACE (where + ", tail with " + describe (proc));
            checkTailDiesAway (proc, channels, sampleRate, maxBlock);

            if (HasFatalFailure())
                return;
        }
    }
}
