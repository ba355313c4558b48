// SPDX-License-Identifier: AGPL-3.0-or-later
// Preset documents come from files the user picks anywhere on disk, so their
// text is as hostile as any download. A document is read the way a preset
// file is (text from the file's bytes, juce::JSON::parse, applyPresetJson);
// whatever it holds, the result is true exactly for a JSON object, every
// parameter stays within its range, the engine keeps running, and saving the
// parameters as a preset and applying that document again changes nothing.

#include "FuzzSupport.h"

#include <vector>

namespace
{
FernwellAudioProcessor* processor = nullptr;
juce::MemoryBlock defaultState;

std::vector<float> normalisedValues (FernwellAudioProcessor& proc)
{
    std::vector<float> values;

    for (auto* parameter : proc.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

juce::String savedDocumentText (FernwellAudioProcessor& proc)
{
    BrisquelPresetManager::ParameterValues values;

    for (auto* parameter : proc.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.emplace_back (ranged->getParameterID(), ranged->getValue());

    return BrisquelPresetManager::toPresetFileText (
        BrisquelPresetManager::createPresetDocument (values, proc.presetManager.pluginName, false));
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
    auto& manager = proc.presetManager;

    proc.setStateInformation (defaultState.getData(), (int) defaultState.getSize());
    proc.prepareToPlay (48000.0, 64);

    const auto document = juce::JSON::parse (textFromBytes (data, size));
    const bool applied = manager.applyPresetJson (document);

    // An array is an object to juce::var, but not a preset document.
    FUZZ_CHECK (applied == (document.getDynamicObject() != nullptr),
                juce::String ("applyPresetJson returned ") + (applied ? "true" : "false") + " for " + juce::JSON::toString (document, true));

    const auto parameterProblem = checkParameters (proc);
    FUZZ_CHECK (parameterProblem.isEmpty(), parameterProblem + "\nafter applying " + juce::JSON::toString (document, true));

    const auto before = normalisedValues (proc);
    const auto text = savedDocumentText (proc);
    FUZZ_CHECK (manager.applyPresetJson (juce::JSON::parse (text)), "a saved document does not apply: " + text);
    FUZZ_CHECK (normalisedValues (proc) == before, "saving and loading again moved a parameter: " + text);

    const auto blockProblem = checkOneBlock (proc);
    FUZZ_CHECK (blockProblem.isEmpty(), blockProblem + "\nafter applying " + juce::JSON::toString (document, true));
    dispatchPendingMessages();

    return 0;
}
