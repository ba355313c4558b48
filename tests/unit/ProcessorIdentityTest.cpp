// SPDX-License-Identifier: AGPL-3.0-or-later
// What a host sees of the plug-in before any audio runs: name, buses, MIDI,
// programs, tail, editor, and the bus layouts it accepts.

#include <gtest/gtest.h>

#include "ProcessorTestUtils.h"

using namespace fernwell::test;

TEST (ProcessorIdentity, AnswersTheSameBeforeDuringAndAfterPreparation)
{
    FernwellAudioProcessor proc;

    // The lambda holds the processor by reference, so all three calls question the same instance,
    // and the trace names the state in which an answer differed.
    auto expectIdentity = [&proc] (const char* when) {
        SCOPED_TRACE (when);
        EXPECT_EQ (proc.getName(), "Fernwell");
        EXPECT_DOUBLE_EQ (proc.getTailLengthSeconds(), 10.0);
        EXPECT_FALSE (proc.acceptsMidi());
        EXPECT_FALSE (proc.producesMidi());
        EXPECT_FALSE (proc.isMidiEffect());
        EXPECT_TRUE (proc.hasEditor());
        EXPECT_EQ (proc.getLatencySamples(), 0);
    };

    expectIdentity ("constructed");
    proc.prepareToPlay (48000.0, 512);
    expectIdentity ("prepared");
    proc.releaseResources();
    expectIdentity ("released");
}

TEST (ProcessorIdentity, HasOneStereoInputAndOneStereoOutputBusByDefault)
{
    FernwellAudioProcessor proc;

    // These counts are asserted, not just expected, because getBus returns null for a bus that
    // does not exist and the lines below dereference both pointers.
    ASSERT_EQ (proc.getBusCount (true), 1);
    ASSERT_EQ (proc.getBusCount (false), 1);

    auto* input = proc.getBus (true, 0);
    auto* output = proc.getBus (false, 0);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (input->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (output->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (input->isEnabledByDefault());
    EXPECT_TRUE (output->isEnabledByDefault());
}

TEST (ProcessorIdentity, AcceptsMonoAndMultichannelLayouts)
{
    const std::pair<int, int> layouts[] { { 1, 1 }, { 1, 2 }, { 2, 2 }, { 6, 6 }, { 4, 2 } };

    for (auto [inputs, outputs] : layouts)
    {
        // A new processor for each pair keeps one layout from carrying over into the next.
        FernwellAudioProcessor proc;
        SCOPED_TRACE (juce::String (inputs) + " in, " + juce::String (outputs) + " out");
        EXPECT_TRUE (setLayout (proc, inputs, outputs));
        // Reading the counts back proves the layout took effect: { 4, 2 } must give four inputs
        // and two outputs.
        EXPECT_EQ (proc.getTotalNumInputChannels(), inputs);
        EXPECT_EQ (proc.getTotalNumOutputChannels(), outputs);
    }
}

TEST (ProcessorIdentity, HasOneUnnamedProgramThatCannotBeChanged)
{
    FernwellAudioProcessor proc;

    EXPECT_EQ (proc.getNumPrograms(), 1);

    // With one program only index 0 exists; 1, 5 and -1 are out of range and must still leave
    // program 0 current.
    for (int index : { 0, 1, 5, -1 })
    {
        proc.setCurrentProgram (index);
        EXPECT_EQ (proc.getCurrentProgram(), 0);
        EXPECT_EQ (proc.getProgramName (index), juce::String());
        proc.changeProgramName (index, "Renamed");
        EXPECT_EQ (proc.getProgramName (index), juce::String());
    }
}

TEST (ProcessorIdentity, LeavesMidiInTheBufferUntouchedAndIgnoresIt)
{
    FernwellAudioProcessor withMidi, withoutMidi;

    for (auto* proc : { &withMidi, &withoutMidi })
        proc->prepareToPlay (48000.0, 256);

    juce::MidiBuffer midi;
    // Both events fall inside the 256-sample block, at samples 3 and 100. Controller 7 is channel
    // volume in MIDI, so obeying it would make the outputs differ.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 20), 100);
    // The copy is taken first because processBlock receives the buffer by non-const reference and
    // could alter it.
    const juce::MidiBuffer original (midi);

    juce::AudioBuffer<float> a (2, 256), b (2, 256);
    fillNoise (a, 7);
    // Processing overwrites its buffer, so the second instance needs its own copy of the same
    // noise beforehand.
    b.makeCopyOf (a);

    withMidi.processBlock (a, midi);
    process (withoutMidi, b);

    // Equal counts must hold before the loop, which advances the second iterator without an end
    // check.
    ASSERT_EQ (midi.getNumEvents(), original.getNumEvents());
    auto it = original.begin();
    for (const auto metadata : midi)
    {
        const auto expected = *it++;
        EXPECT_EQ (metadata.samplePosition, expected.samplePosition);
        EXPECT_EQ (metadata.getMessage().getDescription(), expected.getMessage().getDescription());
    }

    // The comparison is exact, with no tolerance, and stops at the first differing sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}
