// SPDX-License-Identifier: AGPL-3.0-or-later
// A host hands setStateInformation whatever its session file holds: a block
// from another version, a truncated or corrupted file, another plug-in's data.
// Whatever the bytes, the processor must neither crash nor take a value the
// engine cannot use, and the state it saves afterwards must restore to itself.

#include "FuzzSupport.h"

namespace
{
FernwellAudioProcessor* processor = nullptr;
juce::MemoryBlock defaultState;

juce::String describe (const juce::MemoryBlock& block)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine()) : juce::String ("(no document)");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fernwell::fuzz::setUpProcess();
    processor = new FernwellAudioProcessor();
    processor->getStateInformation (defaultState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace fernwell::fuzz;
    auto& proc = *processor;

    // Every input starts from a fresh instance's state and a freshly prepared
    // engine, so that a crash reproduces from its input alone.
    proc.setStateInformation (defaultState.getData(), (int) defaultState.getSize());
    proc.prepareToPlay (48000.0, 64);

    proc.setStateInformation (data, (int) size);

    const auto parameterProblem = checkParameters (proc);
    FUZZ_CHECK (parameterProblem.isEmpty(), parameterProblem);

    juce::MemoryBlock saved, savedAgain;
    proc.getStateInformation (saved);
    FUZZ_CHECK (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()) != nullptr,
                "the processor saved a block it cannot read back");

    proc.setStateInformation (saved.getData(), (int) saved.getSize());
    proc.getStateInformation (savedAgain);
    FUZZ_CHECK (savedAgain == saved, "saved:\n" + describe (saved) + "\nrestored and saved again:\n" + describe (savedAgain));

    const auto blockProblem = checkOneBlock (proc);
    FUZZ_CHECK (blockProblem.isEmpty(), blockProblem + "\nafter restoring " + describe (saved));
    dispatchPendingMessages();

    return 0;
}
