// SPDX-License-Identifier: AGPL-3.0-or-later
// What the engine costs, as a real-time factor (seconds of audio per CPU
// second, the "rtf" counter), for 48 kHz stereo at blocks of 64, 256 and 512:
//
//   Chain          the whole processBlock, per voicing, at the defaults and
//                  with the character and low-cut filters running too;
//   SilentAfterTheTail
//                  the same on digital silence once the tail of a second of
//                  noise has died away and every stage rests (goal: at most
//                  5 % of Chain's cost; run.sh prints the ratios);
//   ReverbFloor    the bare juce::dsp::Reverb core, stereo;
//   DelayFloor     the bare delay-line work: per frame, one push and one pop
//                  on each of the 16 linearly interpolated lines the Spring
//                  voicing runs (2 pre-delay, 8 early, 6 spring);
//   EarlyStage,
//   Filters        single stages of the processor, to show where the time goes.
//
// The two floors are the plainest loops around the JUCE parts the design is
// made of; the chain's goal is at most 1.25 x their summed cost (run.sh
// prints the ratios).

#include <benchmark/benchmark.h>

#include "EngineProbe.h"
#include "PluginProcessor.h"
#include "PrivateHome.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

juce::AudioBuffer<float> noise (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    return buffer;
}

void reportRealTimeFactor (benchmark::State& state, int blockSize)
{
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                benchmark::Counter::kIsRate);
}

/** Sets the voicing and, if asked, the character and low-cut filters from
    the arguments type, block and filters, and prepares for that block size. */
void prepareChain (FernwellAudioProcessor& proc, const benchmark::State& state)
{
    proc.apvts.getRawParameterValue ("TYPE")->store ((float) state.range (0));

    if (state.range (2) != 0)
    {
        proc.apvts.getRawParameterValue ("CHARACTER")->store (40.0f);
        proc.apvts.getRawParameterValue ("LPON")->store (1.0f);
    }

    proc.prepareToPlay (sampleRate, (int) state.range (1));
}

//==============================================================================
void Chain (benchmark::State& state)
{
    const auto blockSize = (int) state.range (1);

    FernwellAudioProcessor proc;
    prepareChain (proc, state);

    const auto input = noise (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        proc.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    reportRealTimeFactor (state, blockSize);
}

void SilentAfterTheTail (benchmark::State& state)
{
    const auto blockSize = (int) state.range (1);

    FernwellAudioProcessor proc;
    const FernwellEngineProbe probe (proc);
    prepareChain (proc, state);

    const auto input = noise (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i * blockSize < (int) sampleRate; ++i)
    {
        buffer.makeCopyOf (input, true);
        proc.processBlock (buffer, midi);
    }

    // The tail dies away: until every stage rests, at most a minute.
    for (int i = 0; i * blockSize < (int) (60.0 * sampleRate) && ! probe.wetPathRested(); ++i)
    {
        buffer.clear();
        proc.processBlock (buffer, midi);
    }

    if (! probe.wetPathRested())
    {
        state.SkipWithError ("the chain never came to rest");
        return;
    }

    for (auto _ : state)
    {
        buffer.clear();
        proc.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    reportRealTimeFactor (state, blockSize);
}

// One block of each floor, kept out of line so that bench/instructions.sh
// can count the instructions of a call.
[[gnu::noinline]] void reverbFloorBlock (juce::dsp::Reverb& reverb, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
}

struct LineSpec
{
    int maximum;
    float delay;
    int side;
};

template <size_t numLines>
[[gnu::noinline]] void delayFloorBlock (std::array<Line, numLines>& lines, const LineSpec (&specs)[numLines],
                                        const float* const (&in)[2], float* const (&out)[2], int blockSize)
{
    for (int j = 0; j < blockSize; ++j)
    {
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const int side = specs[i].side;
            lines[i].pushSample (0, in[side][j]);
            out[side][j] = lines[i].popSample (0);
        }
    }
}

void ReverbFloor (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    juce::dsp::Reverb reverb;
    reverb.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    juce::Reverb::Parameters parameters;
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    reverb.setParameters (parameters);

    const auto input = noise (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        reverbFloorBlock (reverb, buffer);
        benchmark::ClobberMemory();
    }

    reportRealTimeFactor (state, blockSize);
}

void DelayFloor (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);

    // The Spring voicing's lines at 48 kHz: maxima and delays as the engine
    // sets them, the first half of each group on the left, the rest right.
    // clang-format off
    static constexpr LineSpec specs[] {
        { 19200, 960.0f, 0 },   { 19200, 960.0f, 1 },
        { 9600, 168.0f, 0 },    { 9600, 264.0f, 0 },    { 9600, 408.0f, 0 },    { 9600, 552.0f, 0 },
        { 9600, 179.76f, 1 },   { 9600, 282.48f, 1 },   { 9600, 436.56f, 1 },   { 9600, 590.64f, 1 },
        { 960, 72.0f, 0 },      { 960, 110.4f, 0 },     { 960, 177.6f, 0 },
        { 960, 75.6f, 1 },      { 960, 115.92f, 1 },    { 960, 186.48f, 1 },
    };
    // clang-format on

    std::array<Line, std::size (specs)> lines;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        lines[i].setMaximumDelayInSamples (specs[i].maximum);
        lines[i].prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
        lines[i].setDelay (specs[i].delay);
    }

    const auto input = noise (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    const float* const in[2] { input.getReadPointer (0), input.getReadPointer (1) };
    float* const out[2] { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    for (auto _ : state)
    {
        delayFloorBlock (lines, specs, in, out, blockSize);
        benchmark::ClobberMemory();
    }

    reportRealTimeFactor (state, blockSize);
}

//==============================================================================
void EarlyStage (benchmark::State& state)
{
    const auto type = (int) state.range (0);
    const auto blockSize = (int) state.range (1);

    FernwellAudioProcessor proc;
    FernwellEngineProbe probe (proc);
    proc.apvts.getRawParameterValue ("TYPE")->store ((float) type);
    proc.prepareToPlay (sampleRate, blockSize);

    auto buffer = noise (blockSize);
    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi); // sets the voicing's delays

    const auto input = noise (blockSize);
    juce::AudioBuffer<float> output (2, blockSize);

    for (auto _ : state)
    {
        probe.runEarlyStage (type, input.getReadPointer (0), input.getReadPointer (1),
                             output.getWritePointer (0), output.getWritePointer (1), blockSize);
        benchmark::ClobberMemory();
    }

    reportRealTimeFactor (state, blockSize);
}

void Filters (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);

    FernwellAudioProcessor proc;
    FernwellEngineProbe probe (proc);
    proc.apvts.getRawParameterValue ("TYPE")->store (2.0f);
    proc.apvts.getRawParameterValue ("CHARACTER")->store (40.0f);
    proc.apvts.getRawParameterValue ("LPON")->store (1.0f);
    proc.prepareToPlay (sampleRate, blockSize);

    auto buffer = noise (blockSize);
    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi); // builds all three filters' coefficients

    const auto input = noise (blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        FernwellEngineProbe::process (probe.toneFilter(), buffer);
        FernwellEngineProbe::process (probe.characterFilter(), buffer);
        FernwellEngineProbe::process (probe.lowCutFilter(), buffer);
        benchmark::ClobberMemory();
    }

    reportRealTimeFactor (state, blockSize);
}
} // namespace

BENCHMARK (Chain)->ArgNames ({ "type", "block", "filters" })->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 64, 256, 512 }, { 0, 1 } });
BENCHMARK (SilentAfterTheTail)->ArgNames ({ "type", "block", "filters" })->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 256, 512 }, { 0, 1 } });
BENCHMARK (ReverbFloor)->ArgName ("block")->Arg (64)->Arg (256)->Arg (512);
BENCHMARK (DelayFloor)->ArgName ("block")->Arg (64)->Arg (256)->Arg (512);
BENCHMARK (EarlyStage)->ArgNames ({ "type", "block" })->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 64, 256, 512 } });
BENCHMARK (Filters)->ArgName ("block")->Arg (64)->Arg (256)->Arg (512);

int main (int argc, char** argv)
{
    // Every processor writes its factory presets under the user's data
    // folder; point that at a private temporary folder, never the real home.
    const auto home = fernwell::test::makePrivateHome ("fernwell-bench");

    if (home.empty())
        return 1;

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();

        benchmark::Shutdown();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
