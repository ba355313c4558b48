// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP wrapper's pieces in this process, where a test can look inside:
// - the block splitter against a table of event lists: where it cuts, what
//   it applies before each part, and what it skips;
// - the value the audio thread gives the engine for a host's value is, to
//   the bit, what the parameter itself leaves there once the main thread
//   has set it (else the engine's value would jump when it does);
// - the meter reads the peak of the host's whole block, however the block
//   was cut.

#include <gtest/gtest.h>

#include "ClapParameters.h"
#include "ClapPlugin.h"
#include "ClapTestHost.h"
#include "ClapTestMain.h"
#include "EventSplitter.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

using namespace fernwell::test;
namespace parameters = fernwell::parameters;

namespace
{
// A row of the table. `split` prints the value cast to int, so the cases keep to whole numbers.
struct Event
{
    uint32_t time;
    clap_id id;
    double value;
};

/** What the splitter did, as text: "p0+100" a part, "a1=5" an event applied. */
std::string split (const std::vector<Event>& events, uint32_t frames, const std::function<void (InputEvents&)>& more = {})
{
    // The list and the callbacks live only for this call, so each case starts from an empty
    // record.
    InputEvents list;

    for (const auto& e : events)
        list.addParameter (e.time, e.id, e.value);

    // Calling an empty std::function throws, hence the test. What `more` adds comes after the
    // events of the table.
    if (more)
        more (list);

    std::string what;
    // The first callback decides what counts as a host value: ids 0 to 7, and no NaN. The other
    // two append to one string, so the text also shows how applied events and parts follow each
    // other. Each entry starts with a space, as the expected strings do.
    fernwell::clap::splitAtParameterEvents (
        list.list(), frames, [] (const clap_event_param_value_t& e) { return e.param_id < 8 && ! std::isnan (e.value); },
        [&] (const clap_event_param_value_t& e) { what += " a" + std::to_string (e.param_id) + "=" + std::to_string ((int) e.value); },
        [&] (uint32_t start, uint32_t length) { what += " p" + std::to_string (start) + "+" + std::to_string (length); });
    return what;
}

// An event joins the group that is open when it lies less than 32 samples after that group's first
// event, and the whole group is applied at the cut. With events at 10, 30 and 50, 30 joins the cut
// at 10, but 50 is 40 past it and cuts again, though only 20 after its neighbour. An event before
// the cut joins too, and those at or past the block's end are applied after the last part.
TEST (ClapBlockSplitter, CutsWhereTheEventsAre)
{
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        uint32_t frames;
        const char* expected;
    };

    // clang-format off
    const std::vector<Case> cases {
        { "no events",                       {},                                        256, " p0+256" },
        { "one at the start",                { { 0, 2, 5 } },                           256, " a2=5 p0+256" },
        { "one inside",                      { { 100, 2, 5 } },                         256, " p0+100 a2=5 p100+156" },
        { "one at the last sample",          { { 255, 2, 5 } },                         256, " p0+255 a2=5 p255+1" },
        { "31 apart: one group",             { { 100, 2, 5 }, { 131, 2, 6 } },          256, " p0+100 a2=5 a2=6 p100+156" },
        { "32 apart: two cuts",              { { 100, 2, 5 }, { 132, 2, 6 } },          256, " p0+100 a2=5 p100+32 a2=6 p132+124" },
        { "a group counts from its first",   { { 10, 1, 1 }, { 30, 1, 2 }, { 50, 1, 3 } }, 256, " p0+10 a1=1 a1=2 p10+40 a1=3 p50+206" },
        { "past the end: after the block",   { { 100, 2, 5 }, { 300, 2, 6 }, { 400, 3, 7 } }, 256, " p0+100 a2=5 p100+156 a2=6 a3=7" },
        { "all past the end",                { { 256, 2, 5 }, { 999, 2, 6 } },          256, " p0+256 a2=5 a2=6" },
        { "out of order: at once",           { { 100, 2, 5 }, { 40, 3, 6 } },           256, " p0+100 a2=5 a3=6 p100+156" },
        { "a block of no samples",           { { 0, 2, 5 }, { 7, 3, 6 } },              0,   " a2=5 a3=6" },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (split (c.events, c.frames), c.expected) << c.what;
}

TEST (ClapBlockSplitter, SkipsWhatIsNoHostValue)
{
    // A modulation, a note, an unknown parameter, a value that is not a
    // number and a parameter event of another space neither cut nor apply.
    const auto others = [] (InputEvents& list) {
        clap_event_param_mod_t mod {};
        mod.header = { sizeof (mod), 50, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
        list.add (mod.header);

        clap_event_note_t note {};
        note.header = { sizeof (note), 60, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0 };
        list.add (note.header);

        // Id 99 fails the callback's `param_id < 8`, though its value is a good one.
        list.addParameter (70, 99, 1.0);
        // Id 2 is a known parameter, so only the NaN check can turn this one away.
        list.addParameter (80, 2, std::nan (""));

        // All but the space is that of a valid event: a type number has its meaning only within
        // its own space.
        auto foreign = parameterEvent (90, 2, 1.0);
        foreign.header.space_id = 3;
        list.add (foreign.header);

        // A header too short for a parameter value.
        auto shortEvent = parameterEvent (95, 2, 1.0);
        // The type still says parameter value. Only the size tells that no value follows the
        // header, so it has to be checked before the value is read.
        shortEvent.header.size = sizeof (clap_event_header_t);
        list.add (shortEvent.header);
    };

    // The other events lie at 50 to 95, inside the 256 samples, so one wrongly taken would show up
    // as a cut or an applied value. The first check has a real event among them, the second has
    // none.
    EXPECT_EQ (split ({ { 20, 2, 5 } }, 256, others), " p0+20 a2=5 p20+236");
    EXPECT_EQ (split ({}, 256, others), " p0+256");
}

//==============================================================================
TEST (ClapParameterValues, TheEngineGetsWhatTheParameterLeaves)
{
    FernwellAudioProcessor processor;

    // One index serves both the table and the processor's parameters, so the two must stay in the
    // same order.
    for (int i = 0; i < parameters::numParameters; ++i)
    {
        const auto& definition = parameters::table[i];
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
        // The atomic in which the parameter tree keeps the value in plain units. The tree's own
        // listener updates it during setValueNotifyingHost, so it can be read straight after.
        auto* raw = processor.apvts.getRawParameterValue (definition.id);

        // The factor on the range goes from -0.0126 (step -2, whose remainder is -2) to 1.0113
        // (step 202, remainder 1). For a range of 0 to 100 that is -1.26 to 101.13.
        for (int step = -2; step <= 202; ++step)
        {
            // Across the range and a little past both ends, off the steps too.
            const double plain = definition.start + (definition.end - definition.start) * (step * 0.005 + 0.0013 * (step % 3));
            // Asked before the parameter is set, so that the result cannot just be the new value
            // read back.
            const auto engineValue = fernwell::clap::engineValueFor (parameter, plain);
            ASSERT_TRUE (engineValue.has_value());

            // The parameter takes a normalised float, so the host's double is narrowed and goes to
            // 0..1 and back. Rounding on that way is what the engine's value has to reproduce.
            parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) plain));
            const float left = raw->load();
            // Compares the bytes: EXPECT_FLOAT_EQ would let a few last bits differ, and == would
            // take -0.0 for 0.0.
            EXPECT_EQ (std::memcmp (&left, &*engineValue, sizeof (float)), 0)
                << definition.id << " " << plain << ": the parameter left " << left << ", the engine got " << *engineValue;
        }

        EXPECT_FALSE (fernwell::clap::engineValueFor (parameter, std::nan ("")).has_value());
    }
}

//==============================================================================
TEST (ClapMeter, ReadsTheWholeHostBlock)
{
    ClapTestHost host;
    // No delete follows: in CLAP the plug-in is freed by its own destroy(), called at the end. The
    // host is declared first so that it outlives the plug-in.
    auto* plugin = new fernwell::clap::Plugin (nullptr, host.clapHost());
    const auto* clap = plugin->clapPlugin();
    ASSERT_TRUE (clap->init (clap));
    ASSERT_TRUE (clap->activate (clap, 48000.0, 1, 512));
    clap->start_processing (clap);

    // A loud first part, then DRY and WET at 0 for a silent rest.
    std::vector<float> left (512, 0.0f), right (512, 0.0f);
    // Sample 10 lies in the first part, well before the cut at 200.
    left[10] = 0.5f;
    float* channels[] = { left.data(), right.data() };

    {
        InputEvents events;
        // The event at 0 only sets a value; the one at 200 cuts the block into 0+200 and 200+312.
        // The peak is in the first part, so a meter that kept only the last part's level would
        // miss it.
        events.addParameter (0, 2, 0.0);
        events.addParameter (200, 3, 0.0);

        clap_audio_buffer_t buffer {};
        buffer.data32 = channels;
        buffer.channel_count = 2;
        clap_process_t process {};
        process.frames_count = 512;
        // Input and output are the same buffer: the plug-in works in place.
        process.audio_inputs = &buffer;
        process.audio_outputs = &buffer;
        process.audio_inputs_count = process.audio_outputs_count = 1;
        process.in_events = events.list();
        OutputEvents out;
        process.out_events = out.list();
        // This thread plays the audio thread too; the flag marks the time in which it does.
        host.inAudioCall = true;
        ASSERT_EQ (clap->process (clap, &process), CLAP_PROCESS_CONTINUE);
        host.inAudioCall = false;
    }

    // A gain of 0.5 is about -6.02 dB: the sample passed at full level before DRY went to 0.
    EXPECT_FLOAT_EQ (plugin->engineProcessor().outputLevelDb.load(), juce::Decibels::gainToDecibels (0.5f));

    clap->stop_processing (clap);
    clap->deactivate (clap);
    clap->destroy (clap);
}
//==============================================================================
/** An instance made in this process, its processor within reach. */
class InProcessInstance
{
public:
    explicit InProcessInstance (ClapTestHost& hostIn)
        : host (hostIn), plugin (new fernwell::clap::Plugin (nullptr, host.clapHost())), clap (plugin->clapPlugin())
    {
        clap->init (clap);
        clap->activate (clap, 48000.0, 1, 512);
        params = static_cast<const clap_plugin_params_t*> (clap->get_extension (clap, CLAP_EXT_PARAMS));
    }

    // Undoes the steps in the order CLAP asks for: stop, deactivate, destroy. Processing is
    // stopped only if it was started.
    ~InProcessInstance()
    {
        if (processing)
            clap->stop_processing (clap);

        clap->deactivate (clap);
        clap->destroy (clap);
    }

    void process (const OutputEvents& out)
    {
        // Started by the first block, not by the constructor, so that a test can also have an
        // active instance that is not processing.
        if (! processing)
            processing = clap->start_processing (clap);

        std::vector<float> left (64), right (64);
        float* channels[] = { left.data(), right.data() };
        clap_audio_buffer_t buffer {};
        buffer.data32 = channels;
        buffer.channel_count = 2;
        InputEvents none;
        clap_process_t p {};
        p.frames_count = 64;
        p.audio_inputs = p.audio_outputs = &buffer;
        p.audio_inputs_count = p.audio_outputs_count = 1;
        p.in_events = none.list();
        p.out_events = out.list();
        host.inAudioCall = true;
        clap->process (clap, &p);
        host.inAudioCall = false;
    }

    /** What the editor does when a knob is turned. */
    void turn (int index, float plain)
    {
        // The index is the parameter's place in the processor, and the value is in plain units.
        // The gesture calls go around the change so that the host can be told where it begins and
        // ends.
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (plugin->processor().getParameters()[index]);
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
        parameter.endChangeGesture();
    }

    // Members are initialised in this order, and `clap` is taken from `plugin`, so `plugin` must
    // stay before it.
    ClapTestHost& host;
    fernwell::clap::Plugin* plugin;
    const clap_plugin_t* clap;
    const clap_plugin_params_t* params = nullptr;
    // Holds what start_processing returned: after a refusal the next block tries again, and the
    // destructor does not stop what never started.
    bool processing = false;
};

// Text such as " begin2 2=62.50 end2", with two decimals. Any type other than the two gestures is
// printed as a value.
std::string describe (const std::vector<OutputEvents::Event>& events)
{
    std::string what;

    for (const auto& e : events)
        what += e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? " begin" + std::to_string (e.id)
                : e.type == CLAP_EVENT_PARAM_GESTURE_END ? " end" + std::to_string (e.id)
                                                         : " " + std::to_string (e.id) + "=" + juce::String (e.value, 2).toStdString();

    return what;
}

TEST (ClapEditorChanges, ReachTheHostWithTheirGestures)
{
    ClapTestHost host;

    // Not processing: the host is asked for a flush, which carries them.
    {
        InProcessInstance instance (host);
        // Compared with a count taken here, as making the instance may ask for flushes as well.
        // Two turns may share one request, so the check is for at least one more.
        const int flushesBefore = host.flushRequests;
        instance.turn (2, 62.5f);
        instance.turn (0, 3.0f);
        EXPECT_GE (host.flushRequests.load(), flushesBefore + 1);

        InputEvents none;
        OutputEvents out;
        instance.params->flush (instance.clap, none.list(), out.list());
        // The changes arrive in the order the knobs were turned, not by id, each between its own
        // gesture events.
        EXPECT_EQ (describe (out.received), " begin2 2=62.50 end2 begin0 0=3.00 end0");

        // Sent once only.
        OutputEvents again;
        instance.params->flush (instance.clap, none.list(), again.list());
        EXPECT_TRUE (again.received.empty());
    }

    // Processing: the next block carries them, and no flush is asked for.
    {
        InProcessInstance instance (host);
        OutputEvents first;
        // Puts the instance into processing before the knob is turned. Its output goes to a
        // separate list, so `out` below holds just what the turn caused.
        instance.process (first);
        const int flushesBefore = host.flushRequests;
        instance.turn (5, 80.0f);
        EXPECT_EQ (host.flushRequests.load(), flushesBefore);

        OutputEvents out;
        instance.process (out);
        EXPECT_EQ (describe (out.received), " begin5 5=80.00 end5");
    }
}
//==============================================================================
TEST (ClapThreads, MainThreadCallsFromAnotherThreadAreRefused)
{
    ClapTestHost host;
    auto* plugin = new fernwell::clap::Plugin (nullptr, host.clapHost());
    const auto* clap = plugin->clapPlugin();
    ASSERT_TRUE (clap->init (clap));
    const auto* state = static_cast<const clap_plugin_state_t*> (clap->get_extension (clap, CLAP_EXT_STATE));
    const auto* gui = static_cast<const clap_plugin_gui_t*> (clap->get_extension (clap, CLAP_EXT_GUI));

    ChunkedOutput saved (4096);
    ChunkedInput loaded ({ 1, 2, 3 }, 4096);
    // All start as true, so a false below can only come from the call itself.
    bool activated = true, savedState = true, loadedState = true, createdGui = true;

    // The thread only stores results; the checks wait until join(), after which the variables and
    // the host's log can be read without a race.
    std::thread other ([&] {
        activated = clap->activate (clap, 48000.0, 1, 512);
        savedState = state->save (clap, saved.stream());
        loadedState = state->load (clap, loaded.stream());
        createdGui = gui->create (clap, CLAP_WINDOW_API_X11, false);
    });
    other.join();

    EXPECT_FALSE (activated);
    EXPECT_FALSE (savedState);
    EXPECT_FALSE (loadedState);
    EXPECT_FALSE (createdGui);
    // The streams are untouched: a refused call must return before it writes or reads a byte.
    EXPECT_TRUE (saved.bytes.empty());
    EXPECT_EQ (loaded.calls, 0);
    // One message for each of the four calls. An ASSERT, because the next line reads the first of
    // them.
    ASSERT_EQ (host.logMessages.size(), 4u);
    EXPECT_EQ (host.logMessages[0], std::to_string (CLAP_LOG_HOST_MISBEHAVING) + " activate called outside the main thread; refused");

    // On the main thread the same calls go through.
    EXPECT_TRUE (clap->activate (clap, 48000.0, 1, 512));
    EXPECT_TRUE (state->save (clap, saved.stream()));
    EXPECT_FALSE (saved.bytes.empty());
    clap->deactivate (clap);
    clap->destroy (clap);
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return fernwell::test::runClapTestsInPrivateHome ("fernwell-clap-wrapper");
}
