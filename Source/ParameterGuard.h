// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

/** Keeps parameter values that are not finite away from the engine, and then
    out of the parameters themselves.

    A host can hand any parameter NaN: JUCE's parameters limit infinities and
    large values to their range but pass NaN on, and one NaN that reaches the
    reverb core's feedback stays there until the engine is prepared again. So
    the engine reads every raw value through usable(), which gives a finite
    value limited to the parameter's range, and in place of a value that is
    not finite the last value the engine used for that parameter. Keeping the
    last value, rather than falling back to the default, means a stray NaN
    changes nothing that can be heard; the rule is the same for all eight
    parameters.

    The parameter itself is put right off the audio thread, since notifying
    its listeners takes locks: ten times a second on the message thread, and
    by the state save just before it writes (a renderer or a host may have no
    message loop running). The host then reads back, the page shows and the
    session stores the value the engine uses.
*/
class FernwellParameterGuard : private juce::Timer
{
public:
    explicit FernwellParameterGuard (juce::AudioProcessorValueTreeState& state);
    ~FernwellParameterGuard() override;

    /** Audio thread: the value to use for this block of the parameter whose
        raw value this is. Lock-free and allocation-free. */
    float usable (const std::atomic<float>* raw) noexcept;

    /** Gives every parameter that holds a value that is not finite the value
        the engine uses in its place, notifying the host and the listeners.
        Any thread but the audio thread. */
    void repairStoredValues();

private:
    struct Guarded
    {
        juce::RangedAudioParameter& parameter;
        std::atomic<float>& raw;
        float start, end;
        std::atomic<float> lastUsed; // written by the audio thread only
    };

    void timerCallback() override;

    std::vector<std::unique_ptr<Guarded>> guarded;

    JUCE_DECLARE_NON_COPYABLE (FernwellParameterGuard)
};
