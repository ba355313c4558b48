// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Fernwell.clap through a bare CLAP host of our own
// (ClapTestHost.h):
// - the entry, the factory and the one descriptor;
// - the eight parameters: IDs, ranges, flags, texts and their round trips;
// - without events, the very samples fernwell-render makes of the same input
//   with the same settings;
// - with parameter events, the samples processBlock makes with the block cut
//   where the events are (events closer than 32 samples taken together), and
//   an event moved by n samples moves the first changed sample by n;
// - the state: the bytes getStateInformation gives, through streams of any
//   chunk size, into a fresh instance with the same values and preset name;
// - process() never reaches the heap and never waits for a lock.
//
//   fernwell_clap_tests Fernwell.clap fernwell-render

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "ClapTestHost.h"
#include "ClapTestMain.h"
#include "CountingAllocator.h"
#include "CountingMutexLocks.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

using namespace fernwell::test;
namespace parameters = fernwell::parameters;

namespace
{
std::string clapPath;
std::string renderPath;
const char* const pluginId = "com.brisquel.fernwell";

constexpr double sampleRate = 48000.0;
constexpr uint32_t maxBlock = 512;

using Channels = std::array<std::vector<float>, 2>;

/** Noise with a few clicks in it: every stage of the reverb has work, and
    the dry signal is never zero. */
Channels makeInput (size_t frames, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    Channels input;

    for (auto& channel : input)
    {
        channel.resize (frames);

        for (size_t i = 0; i < frames; ++i)
            channel[i] = noise (random) + (i % 9600 == 0 ? 0.9f : 0.0f);
    }

    return input;
}

/** From here on the wet signal of every voicing is well under way. */
constexpr uint32_t settled = 8192;

/** The first sample index where two signals differ, if they do. */
std::optional<size_t> firstDifference (const Channels& a, const Channels& b)
{
    std::optional<size_t> first;

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < std::min (a[ch].size(), b[ch].size()); ++i)
            if (std::memcmp (&a[ch][i], &b[ch][i], sizeof (float)) != 0)
            {
                if (! first.has_value() || i < *first)
                    first = i;
                break;
            }

    if (a[0].size() != b[0].size() && ! first.has_value())
        first = std::min (a[0].size(), b[0].size());

    return first;
}

struct TimedValue
{
    uint32_t time; // from the signal's start
    clap_id id;
    double value;
};

/** Runs a signal through a CLAP instance in host blocks of blockSize, each
    with the events that fall into it (times made relative to the block),
    and whatever else extra adds to each block's list. */
Channels runClap (ClapInstance& instance, const Channels& input, uint32_t blockSize, const std::vector<TimedValue>& values,
                  const std::function<void (InputEvents&, uint32_t)>& extra = {})
{
    Channels output = input;
    InputEvents events;

    for (size_t start = 0; start < input[0].size(); start += blockSize)
    {
        const auto frames = (uint32_t) std::min<size_t> (blockSize, input[0].size() - start);
        events.clear();

        for (const auto& v : values)
            if (v.time >= start && v.time < start + frames)
                events.addParameter (v.time - (uint32_t) start, v.id, v.value);

        if (extra)
            extra (events, frames);

        float* channels[] = { output[0].data() + start, output[1].data() + start };
        EXPECT_EQ (instance.process (channels, frames, events.list()), CLAP_PROCESS_CONTINUE);
    }

    return output;
}

void setReferenceValue (FernwellAudioProcessor& processor, clap_id id, double value)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) id]);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
}

/** The reference: processBlock on the parts of each host block that the
    rule gives: a cut at each event's time, where an event less than
    gapSamples after the first of a group joins it. */
Channels runReference (const Channels& input, uint32_t blockSize, const std::vector<TimedValue>& values,
                       const std::vector<std::pair<clap_id, double>>& settings = {}, uint32_t gapSamples = 32)
{
    FernwellAudioProcessor processor;

    for (const auto& [id, value] : settings)
        setReferenceValue (processor, id, value);

    processor.setPlayConfigDetails (2, 2, sampleRate, (int) maxBlock);
    processor.prepareToPlay (sampleRate, (int) maxBlock);
    Channels output = input;
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input[0].size(); start += blockSize)
    {
        const auto frames = (uint32_t) std::min<size_t> (blockSize, input[0].size() - start);
        std::vector<std::pair<uint32_t, std::vector<TimedValue>>> groups;

        for (const auto& v : values)
            if (v.time >= start && v.time < start + frames)
            {
                const auto at = v.time - (uint32_t) start;

                if (groups.empty() || at >= groups.back().first + gapSamples)
                    groups.push_back ({ at, {} });

                groups.back().second.push_back (v);
            }

        float* channels[] = { output[0].data() + start, output[1].data() + start };
        uint32_t position = 0;

        const auto processUpTo = [&] (uint32_t end) {
            if (end > position)
            {
                juce::AudioBuffer<float> part (channels, 2, (int) position, (int) (end - position));
                processor.processBlock (part, midi);
                position = end;
            }
        };

        for (const auto& [at, group] : groups)
        {
            processUpTo (at);

            for (const auto& v : group)
                setReferenceValue (processor, v.id, v.value);
        }

        processUpTo (frames);
    }

    return output;
}

class ClapPlugin : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (library.isOpen()) << clapPath << ": " << library.error(); }

    std::unique_ptr<ClapInstance> makeInstance (ClapTestHost& h)
    {
        auto instance = std::make_unique<ClapInstance> (library, h, pluginId);
        EXPECT_TRUE (instance->isValid());
        return instance;
    }

    std::unique_ptr<ClapInstance> makeActiveInstance (ClapTestHost& h, const std::vector<std::pair<clap_id, double>>& settings = {})
    {
        auto instance = makeInstance (h);

        if (! settings.empty())
            instance->flushValues (settings);

        EXPECT_TRUE (instance->activate (sampleRate, maxBlock));
        return instance;
    }

    ClapLibrary library { clapPath };
    ClapTestHost host;
};

//==============================================================================
TEST_F (ClapPlugin, FactoryListsOneDescriptor)
{
    const auto* factory = library.factory;
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (descriptor->clap_version));
    EXPECT_STREQ (descriptor->id, pluginId);
    EXPECT_STREQ (descriptor->name, "Fernwell");
    EXPECT_STREQ (descriptor->vendor, "Brisquel");
    EXPECT_STREQ (descriptor->version, FERNWELL_VERSION);
    EXPECT_STREQ (descriptor->url, "https://brisquel.example");

    std::vector<std::string> features;

    for (auto** f = descriptor->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);

    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "reverb", "stereo" }));

    // Another ID, or none, makes no instance.
    for (const char* id : { "com.brisquel.fernwell.other", "", "Fernwell" })
        EXPECT_EQ (factory->create_plugin (factory, host.clapHost(), id), nullptr) << id;

    EXPECT_EQ (library.entry->get_factory ("clap.no-such-factory"), nullptr);
}

TEST_F (ClapPlugin, PortsLatencyAndTail)
{
    auto instance = makeInstance (host);
    ASSERT_NE (instance->audioPorts, nullptr);

    for (const bool isInput : { true, false })
    {
        ASSERT_EQ (instance->audioPorts->count (instance->plugin, isInput), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (instance->audioPorts->get (instance->plugin, 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_FALSE (instance->audioPorts->get (instance->plugin, 1, isInput, &info));
    }

    // The in-place pair names the other side's port.
    clap_audio_port_info_t in {}, out {};
    instance->audioPorts->get (instance->plugin, 0, true, &in);
    instance->audioPorts->get (instance->plugin, 0, false, &out);
    EXPECT_EQ (in.in_place_pair, out.id);
    EXPECT_EQ (out.in_place_pair, in.id);

    ASSERT_NE (instance->latency, nullptr);
    EXPECT_EQ (instance->latency->get (instance->plugin), 0u);

    // The tail is the processor's, in samples at the active rate.
    ASSERT_NE (instance->tail, nullptr);
    ASSERT_TRUE (instance->activate (96000.0, 256));
    FernwellAudioProcessor reference;
    EXPECT_EQ (instance->tail->get (instance->plugin), (uint32_t) std::lround (reference.getTailLengthSeconds() * 96000.0));
}

TEST_F (ClapPlugin, ParametersDescribeTheTable)
{
    auto instance = makeInstance (host);
    ASSERT_NE (instance->params, nullptr);
    ASSERT_EQ (instance->params->count (instance->plugin), (uint32_t) parameters::numParameters);

    for (int i = 0; i < parameters::numParameters; ++i)
    {
        const auto& definition = parameters::table[i];
        SCOPED_TRACE (definition.id);
        clap_param_info_t info {};
        ASSERT_TRUE (instance->params->get_info (instance->plugin, (uint32_t) i, &info));

        EXPECT_EQ (info.id, (clap_id) i);
        EXPECT_STREQ (info.name, definition.name);
        EXPECT_STREQ (info.module, "");
        EXPECT_EQ (info.min_value, definition.start);
        EXPECT_EQ (info.max_value, definition.end);
        EXPECT_EQ (info.default_value, definition.defaultValue);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);

        const bool stepped = std::string (definition.id) == "TYPE" || std::string (definition.id) == "LPON";
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, stepped);
        EXPECT_EQ (info.flags & (CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_BYPASS), 0u);

        EXPECT_EQ (instance->value (info.id), definition.defaultValue);
    }

    clap_param_info_t info {};
    EXPECT_FALSE (instance->params->get_info (instance->plugin, (uint32_t) parameters::numParameters, &info));
    double value = 0.0;
    EXPECT_FALSE (instance->params->get_value (instance->plugin, (clap_id) parameters::numParameters, &value));
}

TEST_F (ClapPlugin, TextsAreTheParametersOwn)
{
    auto instance = makeInstance (host);
    const auto* params = instance->params;
    char text[256];

    // TYPE by name, both ways.
    for (int i = 0; i < (int) std::size (parameters::typeChoices); ++i)
    {
        ASSERT_TRUE (params->value_to_text (instance->plugin, 0, i, text, sizeof (text)));
        EXPECT_STREQ (text, parameters::typeChoices[i]);
        double value = -1.0;
        ASSERT_TRUE (params->text_to_value (instance->plugin, 0, parameters::typeChoices[i], &value));
        EXPECT_EQ (value, i);
    }

    // The processor's own texts, for values across each range.
    FernwellAudioProcessor reference;

    for (int i = 0; i < parameters::numParameters; ++i)
    {
        const auto& definition = parameters::table[i];
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[i]);

        for (const double fraction : { 0.0, 0.137, 0.5, 0.871, 1.0 })
        {
            const double plain = definition.start + fraction * (definition.end - definition.start);
            SCOPED_TRACE (std::string (definition.id) + " " + std::to_string (plain));

            ASSERT_TRUE (params->value_to_text (instance->plugin, (clap_id) i, plain, text, sizeof (text)));
            const auto expected = parameter.getText (parameter.convertTo0to1 ((float) plain), 0);
            EXPECT_EQ (juce::String::fromUTF8 (text), expected);

            // Text, value and text again: the same text, and a value the
            // parameter's own conversion reads from it.
            double back = 0.0;
            ASSERT_TRUE (params->text_to_value (instance->plugin, (clap_id) i, text, &back));
            EXPECT_EQ (back, parameter.convertFrom0to1 (parameter.getValueForText (expected)));
            char again[256];
            ASSERT_TRUE (params->value_to_text (instance->plugin, (clap_id) i, back, again, sizeof (again)));
            EXPECT_STREQ (again, text);
        }
    }

    // A short buffer gets a cut, terminated text.
    char small[4];
    std::memset (small, 'x', sizeof (small));
    ASSERT_TRUE (params->value_to_text (instance->plugin, 0, 5, small, sizeof (small)));
    EXPECT_EQ (std::strlen (small), 3u);
    EXPECT_EQ (std::string (small), std::string ("Ambient").substr (0, 3));

    // Unknown IDs, empty texts, no buffer: refused.
    double value = 0.0;
    EXPECT_FALSE (params->value_to_text (instance->plugin, 99, 1.0, text, sizeof (text)));
    EXPECT_FALSE (params->text_to_value (instance->plugin, 99, "1", &value));
    EXPECT_FALSE (params->text_to_value (instance->plugin, 2, "", &value));
    EXPECT_FALSE (params->value_to_text (instance->plugin, 2, 1.0, nullptr, 0));
}

//==============================================================================
TEST_F (ClapPlugin, WithoutEventsPlaysWhatTheRendererRenders)
{
    const auto folder = std::filesystem::temp_directory_path() / ("fernwell-clap-render-" + std::to_string (getpid()));
    std::filesystem::create_directories (folder);
    const auto inputFile = juce::File ((folder / "in.wav").string());
    const auto outputFile = juce::File ((folder / "out.wav").string());

    const size_t inputFrames = 36000; // not a whole number of blocks
    const auto input = makeInput (inputFrames);

    {
        juce::WavAudioFormat wav;
        auto stream = inputFile.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::OutputStream> streamForWriter (stream.release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (streamForWriter.get(), sampleRate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        streamForWriter.release();
        const float* channels[] = { input[0].data(), input[1].data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 2, (int) inputFrames));
    }

    const juce::StringArray command { renderPath, inputFile.getFullPathName(), outputFile.getFullPathName(),
                                      "--set", "TYPE=Plate", "--set", "WET=40", "--set", "DECAY=1.5",
                                      "--set", "LPON=1", "--set", "LPFREQ=150", "--set", "CHARACTER=35",
                                      "--tail", "0.5", "--bits", "32", "--quiet" };
    juce::ChildProcess render;
    ASSERT_TRUE (render.start (command));
    const auto log = render.readAllProcessOutput();
    ASSERT_EQ (render.getExitCode(), 0u) << log;

    Channels rendered;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (outputFile.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);

        for (int ch = 0; ch < 2; ++ch)
            rendered[(size_t) ch].assign (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
    }

    std::filesystem::remove_all (folder);

    const size_t tailFrames = 24000;
    ASSERT_EQ (rendered[0].size(), inputFrames + tailFrames);

    // The same settings, through params.flush before activation; the input
    // in the renderer's blocks, then the tail's silence in its blocks too.
    auto instance = makeActiveInstance (host, { { 0, 4 }, { 2, 40 }, { 4, 1.5 }, { 7, 1 }, { 6, 150 }, { 1, 35 } });
    Channels played = runClap (*instance, input, 512, {});
    Channels tail;
    tail.fill (std::vector<float> (tailFrames, 0.0f));
    const auto playedTail = runClap (*instance, tail, 512, {});

    for (size_t ch = 0; ch < 2; ++ch)
        played[ch].insert (played[ch].end(), playedTail[ch].begin(), playedTail[ch].end());

    const auto difference = firstDifference (played, rendered);
    EXPECT_FALSE (difference.has_value()) << "first different sample " << difference.value_or (0);
}

//==============================================================================
struct SplitCase
{
    const char* what;
    uint32_t blockSize;
    std::vector<TimedValue> values;
    bool coalescingMatters; // the result differs from cutting at every event
};

TEST_F (ClapPlugin, ParameterEventsTakeEffectAtTheirSample)
{
    const std::vector<std::pair<clap_id, double>> settings { { 0, 2 }, { 2, 30 } };
    const auto input = makeInput (settled + 4096);

    // clang-format off
    const std::vector<SplitCase> cases {
        { "one event inside a block",          512, { { settled + 700, 2, 90 } },                                false },
        { "at a block's first sample",         512, { { settled + 1024, 2, 90 } },                               false },
        { "at a block's last sample",          512, { { settled + 1535, 2, 90 } },                               false },
        { "two parameters at one time",        512, { { settled + 600, 2, 90 }, { settled + 600, 3, 20 } },                false },
        { "10 apart: taken together",          512, { { settled + 600, 2, 90 }, { settled + 610, 3, 20 } },                true },
        { "same parameter 31 apart: last wins",512, { { settled + 600, 2, 90 }, { settled + 631, 2, 5 } },                 true },
        { "32 apart: two cuts",                512, { { settled + 600, 2, 90 }, { settled + 632, 2, 5 } },                 false },
        { "a group and what follows it",       512, { { settled + 600, 2, 90 }, { settled + 620, 2, 60 }, { settled + 640, 2, 10 } }, true },
        { "dense stream every 8 samples",      512, { { settled + 520, 2, 10 }, { settled + 528, 2, 20 }, { settled + 536, 2, 30 }, { settled + 544, 2, 40 },
                                                      { settled + 552, 2, 50 }, { settled + 560, 2, 60 }, { settled + 568, 2, 70 } }, true },
        { "TYPE and LPON steps",               512, { { settled + 300, 0, 5 }, { settled + 900, 7, 1 }, { settled + 1400, 6, 80 } }, false },
        { "small host blocks",                  64, { { settled + 100, 2, 90 }, { settled + 130, 2, 10 }, { settled + 200, 4, 2 } }, false },
        { "block of one",                        1, { { settled + 3, 2, 90 }, { settled + 4, 2, 10 } },                    false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = makeActiveInstance (host, settings);
        const auto played = runClap (*instance, input, c.blockSize, c.values);
        const auto expected = runReference (input, c.blockSize, c.values, settings);

        const auto difference = firstDifference (played, expected);
        EXPECT_FALSE (difference.has_value()) << "first different sample " << difference.value_or (0);

        const auto cutAtEveryEvent = runReference (input, c.blockSize, c.values, settings, 1);
        EXPECT_EQ (firstDifference (played, cutAtEveryEvent).has_value(), c.coalescingMatters);
    }
}

TEST_F (ClapPlugin, OtherEventsChangeNothing)
{
    const std::vector<std::pair<clap_id, double>> settings { { 0, 4 }, { 2, 30 } };
    const auto input = makeInput (2048);
    const std::vector<TimedValue> values { { 700, 2, 80 } };

    // Every block also carries a modulation, a note, an unknown parameter,
    // a value that is not a number and an event of another space.
    const auto noise = [] (InputEvents& events, uint32_t frames) {
        clap_event_param_mod_t mod {};
        mod.header = { sizeof (mod), frames / 3, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
        mod.param_id = 2;
        mod.amount = 50;
        events.add (mod.header);

        clap_event_note_t note {};
        note.header = { sizeof (note), frames / 2, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0 };
        note.key = 60;
        note.velocity = 1.0;
        events.add (note.header);

        events.addParameter (frames / 2, 4242, 1.0);
        events.addParameter (frames / 2, 3, std::nan (""));

        auto foreign = parameterEvent (frames / 2, 2, 0.0);
        foreign.header.space_id = 7;
        events.add (foreign.header);
    };

    auto instance = makeActiveInstance (host, settings);
    auto played = runClap (*instance, input, 512, values, noise);

    // The events are out of order in each list only where the test added
    // them after the parameter event; sorting is the host's duty, and the
    // reference takes the same values.
    const auto expected = runReference (input, 512, values, settings);
    const auto difference = firstDifference (played, expected);
    EXPECT_FALSE (difference.has_value()) << "first different sample " << difference.value_or (0);
    EXPECT_EQ (instance->value (3), 100.0);
}

TEST_F (ClapPlugin, MovingAnEventMovesTheChange)
{
    const std::vector<std::pair<clap_id, double>> settings { { 0, 2 }, { 2, 30 } };
    const auto input = makeInput (4096);

    auto plain = makeActiveInstance (host, settings);
    const auto unchanged = runClap (*plain, input, 512, {});

    struct Move
    {
        uint32_t from, by;
    };

    for (const auto& move : { Move { 700, 1 }, Move { 700, 37 }, Move { 1000, 100 }, Move { 20, 500 } })
    {
        SCOPED_TRACE (std::to_string (move.from) + " by " + std::to_string (move.by));
        auto early = makeActiveInstance (host, settings);
        auto late = makeActiveInstance (host, settings);
        // DRY: its change shows at once, whatever the reverb is doing.
        const auto atFrom = runClap (*early, input, 512, { { move.from, 3, 40 } });
        const auto atLater = runClap (*late, input, 512, { { move.from + move.by, 3, 40 } });

        const auto first = firstDifference (atFrom, unchanged);
        const auto second = firstDifference (atLater, unchanged);
        ASSERT_TRUE (first.has_value() && second.has_value());
        EXPECT_EQ (*first, move.from);
        EXPECT_EQ (*second - *first, move.by);
    }
}

TEST_F (ClapPlugin, HostValuesReachTheParametersOnTheMainThread)
{
    auto instance = makeActiveInstance (host);
    const auto input = makeInput (512);
    auto played = input;
    float* channels[] = { played[0].data(), played[1].data() };
    InputEvents events;
    events.addParameter (10, 2, 77);
    events.addParameter (20, 0, 3);

    const int requestsBefore = host.callbackRequests;
    instance->process (channels, 512, events.list());

    // The engine has the values at once, the host hears of them through
    // its callback, and the state the main thread saves holds them.
    EXPECT_EQ (instance->value (2), 77.0);
    EXPECT_EQ (instance->value (0), 3.0);
    EXPECT_GT (host.callbackRequests.load(), requestsBefore);
    host.runOnce (instance->plugin);

    ChunkedOutput saved (4096);
    ASSERT_TRUE (instance->state->save (instance->plugin, saved.stream()));
    FernwellAudioProcessor reference;
    reference.setStateInformation (saved.bytes.data(), (int) saved.bytes.size());
    EXPECT_EQ (reference.apvts.getRawParameterValue ("WET")->load(), 77.0f);
    EXPECT_EQ (reference.apvts.getRawParameterValue ("TYPE")->load(), 3.0f);

    // The host set these: none comes back to it as the plug-in's own change.
    OutputEvents out;
    instance->process (channels, 512, nullptr, out.list());
    EXPECT_TRUE (out.received.empty());
}

//==============================================================================
TEST_F (ClapPlugin, StateIsTheProcessorsThroughAnyStream)
{
    // A state made by the processor itself: values off their defaults and
    // a current preset name.
    FernwellAudioProcessor reference;

    for (const auto& [id, value] : std::vector<std::pair<clap_id, double>> { { 0, 5 }, { 1, -42.5 }, { 2, 61.3 }, { 4, 1.75 }, { 6, 310 }, { 7, 1 } })
        setReferenceValue (reference, id, value);

    reference.presetManager.setCurrentPresetName ("Hall - Cathedral");
    juce::MemoryBlock referenceState;
    reference.getStateInformation (referenceState);
    const std::vector<uint8_t> referenceBytes (static_cast<const uint8_t*> (referenceState.getData()),
                                               static_cast<const uint8_t*> (referenceState.getData()) + referenceState.getSize());

    for (const size_t chunk : { (size_t) 1, (size_t) 3, (size_t) 4096, referenceBytes.size() + 100 })
    {
        SCOPED_TRACE ("chunk " + std::to_string (chunk));
        auto first = makeInstance (host);
        const int rescansBefore = host.rescans;

        ChunkedInput in (referenceBytes, chunk);
        ASSERT_TRUE (first->state->load (first->plugin, in.stream()));
        EXPECT_GE (in.calls, (int) (referenceBytes.size() / chunk));
        EXPECT_EQ (host.rescans.load(), rescansBefore + 1);
        EXPECT_NE (host.lastRescanFlags.load() & CLAP_PARAM_RESCAN_VALUES, 0u);

        // It saves the very bytes the processor saved.
        ChunkedOutput out (chunk);
        ASSERT_TRUE (first->state->save (first->plugin, out.stream()));
        EXPECT_EQ (out.bytes, referenceBytes);

        // A fresh instance takes it with every value and the preset name.
        auto second = makeInstance (host);
        ChunkedInput again (out.bytes, chunk);
        ASSERT_TRUE (second->state->load (second->plugin, again.stream()));

        for (int i = 0; i < parameters::numParameters; ++i)
            EXPECT_EQ (second->value ((clap_id) i), reference.apvts.getRawParameterValue (parameters::table[i].id)->load())
                << parameters::table[i].id;

        ChunkedOutput secondOut (chunk);
        ASSERT_TRUE (second->state->save (second->plugin, secondOut.stream()));
        EXPECT_EQ (secondOut.bytes, referenceBytes);

        auto xml = juce::AudioProcessor::getXmlFromBinary (secondOut.bytes.data(), (int) secondOut.bytes.size());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("currentPreset"), "Hall - Cathedral");
    }

    EXPECT_FALSE (host.wrongThreadCall);
}

TEST_F (ClapPlugin, AFailingStreamFailsTheCall)
{
    auto instance = makeInstance (host);

    clap_ostream_t refusing { nullptr, [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t { return -1; } };
    EXPECT_FALSE (instance->state->save (instance->plugin, &refusing));

    clap_istream_t broken { nullptr, [] (const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; } };
    EXPECT_FALSE (instance->state->load (instance->plugin, &broken));

    // Nothing was loaded: the values are the defaults still.
    for (int i = 0; i < parameters::numParameters; ++i)
        EXPECT_EQ (instance->value ((clap_id) i), parameters::table[i].defaultValue);
}

//==============================================================================
TEST_F (ClapPlugin, ProcessAllocatesNothingAndTakesNoLock)
{
    auto instance = makeActiveInstance (host, { { 0, 4 } });
    const auto input = makeInput (maxBlock);
    auto inputCopy = input;
    Channels output = input;
    InputEvents events;
    OutputEvents out;

    // Events of every kind, blocks of every size up to the largest, in
    // place and not, a flush while processing and a reset.
    for (uint32_t t = 0; t < maxBlock; t += 7)
        events.addParameter (t, (clap_id) (t % parameters::numParameters), (double) (t % 50));

    clap_event_param_mod_t mod {};
    mod.header = { sizeof (mod), maxBlock - 1, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
    events.add (mod.header);

    float* inPlace[] = { output[0].data(), output[1].data() };
    const float* separateIn[] = { inputCopy[0].data(), inputCopy[1].data() };

    // The first block prepares whatever lazily prepares itself.
    instance->process (inPlace, maxBlock, events.list(), out.list());

    long allocations = 0, locks = 0;
    {
        const AllocationCounter counter;
        const MutexLockCounter lockCounter;

        for (const uint32_t frames : { maxBlock, 1u, 31u, 32u, 33u, 100u, maxBlock })
        {
            instance->process (inPlace, frames, events.list(), out.list());
            instance->process (separateIn, inPlace, frames, events.list(), out.list());
        }

        host.inAudioCall = true;
        instance->params->flush (instance->plugin, events.list(), out.list());
        instance->plugin->reset (instance->plugin);
        host.inAudioCall = false;
        instance->process (inPlace, maxBlock, events.list(), out.list());

        allocations = counter.count();
        locks = lockCounter.count();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (argc != 3)
    {
        std::fprintf (stderr, "usage: fernwell_clap_tests Fernwell.clap fernwell-render\n");
        return 2;
    }

    clapPath = std::filesystem::absolute (argv[1]).string();
    renderPath = std::filesystem::absolute (argv[2]).string();

    // The plug-in's processors and the reference's alike.
    return fernwell::test::runClapTestsInPrivateHome ("fernwell-clap");
}
