// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FuzzSupport.h"

#include "PrivateHome.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// JUCE's own dispatch step (juce_Messaging_linux.cpp). Plug-in builds have
// no modal loops, so MessageManager::runDispatchLoopUntil is not there.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace fernwell::fuzz
{
namespace
{
int realStderr = -1;
std::filesystem::path home;

void removeSandbox()
{
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
}
} // namespace

void setUpProcess()
{
    // libFuzzer's -close_fd_mask=2 silences the code under test after this
    // runs; fail() still has to reach the console.
    realStderr = ::dup (2);

    home = fernwell::test::makePrivateHome ("fernwell-fuzz");

    if (home.empty())
        std::abort();

    std::atexit (removeSandbox);

    // Never shut down again: processors held for the whole run keep timers
    // registered with the message thread until the process ends.
    juce::initialiseJuce_GUI();
}

void dispatchPendingMessages()
{
    for (int i = 0; i < 100000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

juce::File sandboxHome()
{
    return juce::File (juce::String (home.string()));
}

juce::File presetsFolder()
{
    return sandboxHome().getChildFile (".local/share/Fernwell/Presets");
}

void fail (const char* condition, const juce::String& detail)
{
    const auto text = juce::String ("\n*** Fernwell fuzz check failed: ") + condition + "\n*** " + detail + "\n";
    const int fd = realStderr >= 0 ? realStderr : 2;
    [[maybe_unused]] const auto written = ::write (fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::abort();
}

juce::String textFromBytes (const uint8_t* data, size_t size)
{
    // Read the way File::loadFileAsString reads a preset: through a stream
    // whose memory ends in a zero. String::createStringFromData itself reads
    // one byte past data that is only a UTF-8 byte-order mark, which no file
    // read ever hands it.
    juce::MemoryInputStream stream (data, size, false);
    return stream.readEntireStreamAsString();
}

juce::String checkParameters (FernwellAudioProcessor& proc)
{
    for (auto* parameter : proc.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        const float normalised = ranged->getValue();

        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            return id + " has the normalised value " + juce::String (normalised);

        const float raw = proc.apvts.getRawParameterValue (id)->load();
        const auto& range = ranged->getNormalisableRange();

        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            return id + " gives the engine " + juce::String (raw);
    }

    return {};
}

juce::String checkOneBlock (FernwellAudioProcessor& proc)
{
    // +24 dBFS: far above anything a half-scale input can give, far below
    // what an unstable filter or a NaN-poisoned core produces.
    constexpr float limit = 15.85f;

    static juce::AudioBuffer<float> buffer (2, 64);
    static juce::MidiBuffer midi;
    juce::Random random (7);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    proc.processBlock (buffer, midi);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (const float x = buffer.getSample (ch, i); ! (std::abs (x) <= limit))
                return "output sample " + juce::String (i) + " of channel " + juce::String (ch) + " is " + juce::String (x);

    if (const float level = proc.outputLevelDb.load(); ! std::isfinite (level))
        return "the meter reads " + juce::String (level);

    return {};
}
} // namespace fernwell::fuzz
