// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What every fuzz target needs: a private home folder (the processor writes
// its factory presets under it), JUCE set up once, a way to report a broken
// property that survives libFuzzer closing standard error, and the checks
// that hold for a processor whatever it was fed.

#include "PluginProcessor.h"

#include <cstddef>
#include <cstdint>

// libFuzzer's entry points, which each target defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fernwell::fuzz
{
/** Call once from LLVMFuzzerInitialize: points HOME and XDG_DATA_HOME at a
    fresh temporary folder (removed at exit), keeps a copy of standard error
    for fail(), and initialises JUCE. */
void setUpProcess();

/** Runs the messages that the code under test posted to the message thread
    (parameter notifications, timer callbacks). Nothing else runs the message
    loop in a fuzz target, so without this the queue grows with every input. */
void dispatchPendingMessages();

/** The temporary folder that HOME points at. */
juce::File sandboxHome();

/** XDG_DATA_HOME/Fernwell/Presets under the sandbox. */
juce::File presetsFolder();

/** Reports a broken property on the real standard error and aborts, which
    libFuzzer records as a crash with its input. */
[[noreturn]] void fail (const char* condition, const juce::String& detail);

/** Text from fuzz bytes the way a preset file's text is read from disk
    (byte-order marks, UTF-16 and invalid UTF-8 included). */
juce::String textFromBytes (const uint8_t* data, size_t size);

/** Empty when every parameter's normalised value is finite and within 0…1
    and every raw value the engine reads is finite and within its range;
    otherwise what is wrong. */
juce::String checkParameters (FernwellAudioProcessor& proc);

/** Runs one stereo block of noise through a prepared processor. Empty when
    every output sample and the meter are finite and bounded. */
juce::String checkOneBlock (FernwellAudioProcessor& proc);
} // namespace fernwell::fuzz

#define FUZZ_CHECK(condition, detail)                                     \
    do                                                                    \
    {                                                                     \
        if (! (condition)) ::fernwell::fuzz::fail (#condition, (detail)); \
    } while (false)
