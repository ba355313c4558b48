// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ParameterGuard.h"

#include <cmath>

namespace
{
// How often the message thread looks for a parameter to put right.
constexpr int repairIntervalMs = 100;
} // namespace

FernwellParameterGuard::FernwellParameterGuard (juce::AudioProcessorValueTreeState& state)
{
    for (auto* parameter : state.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        auto* raw = ranged != nullptr ? state.getRawParameterValue (ranged->getParameterID()) : nullptr;

        if (raw == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        const auto defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        guarded.push_back (std::unique_ptr<Guarded> (new Guarded { *ranged, *raw, range.start, range.end, { defaultValue } }));
    }

    startTimer (repairIntervalMs);
}

FernwellParameterGuard::~FernwellParameterGuard()
{
    stopTimer();
}

float FernwellParameterGuard::usable (const std::atomic<float>* raw) noexcept
{
    for (auto& g : guarded)
    {
        if (&g->raw != raw)
            continue;

        const auto value = raw->load (std::memory_order_relaxed);

        if (! std::isfinite (value))
            return g->lastUsed.load (std::memory_order_relaxed);

        const auto limited = juce::jlimit (g->start, g->end, value);
        g->lastUsed.store (limited, std::memory_order_relaxed);
        return limited;
    }

    jassertfalse; // not a raw value of this guard's parameters
    return 0.0f;
}

void FernwellParameterGuard::repairStoredValues()
{
    for (auto& g : guarded)
    {
        // The raw value is checked as well, since it is what the engine
        // reads; notifying makes the value tree state take the parameter's
        // value into it again.
        if (std::isfinite (g->parameter.getValue()) && std::isfinite (g->raw.load()))
            continue;

        g->parameter.setValueNotifyingHost (g->parameter.convertTo0to1 (g->lastUsed.load()));
    }
}

void FernwellParameterGuard::timerCallback()
{
    repairStoredValues();
}
