// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Problem.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <variant>

namespace fernwell::render
{
/** The sample rates the renderer takes: those the plug-in is made for. Below
    the lowest, the reverb's delay lines shrink to nothing; far above the
    highest, they outgrow what the core sizes them for. */
constexpr double minInputSampleRate = 8000.0;
constexpr double maxInputSampleRate = 768000.0;

/** Opens an input file for rendering, or says why it cannot be rendered:
    not a regular file (a FIFO would block, a device never end), not
    readable, not an audio file, not mono or stereo, a sample rate outside
    the supported range (both usage problems), or a WAV or AIFF file whose
    data is shorter than its header says. Nothing is read beyond the header
    and, for that last check, a few single frames. */
std::variant<std::unique_ptr<juce::AudioFormatReader>, Problem> openInput (juce::AudioFormatManager& formats,
                                                                           const juce::File& file);
} // namespace fernwell::render
