// SPDX-License-Identifier: AGPL-3.0-or-later
// A bare CLAP host for the built Fernwell.clap: it opens the binary itself,
// offers the host extensions a DAW offers (thread-check, log, params, state,
// latency, tail, gui, and on request timer-support and posix-fd-support),
// runs the main thread's loop (file descriptors, timers, callbacks) when the
// test asks, and hands the plug-in blocks and events exactly as the test
// builds them.

#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include "abi/extensions.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fernwell::test
{
/** The binary, opened with dlopen, and its entry initialised. */
class ClapLibrary
{
public:
    explicit ClapLibrary (const std::string& path);
    ~ClapLibrary();

    bool isOpen() const noexcept { return factory != nullptr; }
    const std::string& error() const noexcept { return problem; }

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

private:
    std::string problem;
};

struct HostOptions
{
    bool timerSupport = true;
    bool fdSupport = true;
};

/** The host side: one clap_host_t, and the main thread's loop. */
class ClapTestHost
{
public:
    explicit ClapTestHost (HostOptions options = {});

    const clap_host_t* clapHost() const noexcept { return &host; }

    /** Runs the main thread's loop for a while: ready file descriptors,
        due timers and requested callbacks, each to the plug-in. */
    void runLoop (const clap_plugin_t* plugin, std::chrono::milliseconds duration);

    /** One turn of it, without waiting. */
    void runOnce (const clap_plugin_t* plugin);

    // What the plug-in asked of the host.
    std::atomic<int> callbackRequests { 0 };
    std::atomic<int> flushRequests { 0 };
    std::atomic<int> rescans { 0 };
    std::atomic<uint32_t> lastRescanFlags { 0 };
    std::vector<std::string> logMessages;
    std::map<int, clap_posix_fd_flags_t> fds;
    struct Timer
    {
        uint32_t periodMs;
        std::chrono::steady_clock::time_point due;
    };
    std::map<clap_id, Timer> timers;
    bool wrongThreadCall = false;

    std::atomic<bool> inAudioCall { false };

private:
    static ClapTestHost& from (const clap_host_t* h) { return *static_cast<ClapTestHost*> (h->host_data); }
    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }

    HostOptions options;
    clap_host_t host {};
    std::thread::id mainThread;
    clap_id nextTimerId = 1;
    std::atomic<bool> callbackPending { false };

    clap_host_thread_check_t threadCheck {};
    clap_host_log_t logExtension {};
    clap_host_params_t params {};
    clap_host_state_t state {};
    clap_host_latency_t latency {};
    clap_host_tail_t tail {};
    clap_host_timer_support_t timerSupport {};
    clap_host_posix_fd_support_t fdSupport {};
    clap_host_gui_t gui {};
};

/** A parameter value event, as a host sends it. */
clap_event_param_value_t parameterEvent (uint32_t time, clap_id id, double value);

/** A list of input events the plug-in reads; any kind of event. */
class InputEvents
{
public:
    InputEvents();

    void add (const clap_event_header_t& event);
    void addParameter (uint32_t time, clap_id id, double value)
    {
        const auto e = parameterEvent (time, id, value);
        add (e.header);
    }
    void clear()
    {
        storage.clear();
        offsets.clear();
    }

    const clap_input_events_t* list() const noexcept { return &events; }

private:
    std::vector<uint8_t> storage;
    std::vector<size_t> offsets;
    clap_input_events_t events {};
};

/** Collects what the plug-in sends. */
class OutputEvents
{
public:
    OutputEvents();

    struct Event
    {
        uint16_t type;
        clap_id id;
        double value;
    };

    std::vector<Event> received;
    const clap_output_events_t* list() const noexcept { return &events; }

private:
    clap_output_events_t events {};
};

/** One plug-in instance and its extensions. */
class ClapInstance
{
public:
    ClapInstance (const ClapLibrary& library, ClapTestHost& host, const char* id);
    ~ClapInstance();

    bool isValid() const noexcept { return plugin != nullptr; }

    bool activate (double sampleRate, uint32_t maxFrames);

    /** Processes channels (two) in place, with these events. */
    clap_process_status process (float* const* channels, uint32_t frames, const clap_input_events_t* in,
                                 const clap_output_events_t* out = nullptr);

    /** Processes from separate input buffers into separate outputs. */
    clap_process_status process (const float* const* inputs, float* const* outputs, uint32_t frames,
                                 const clap_input_events_t* in, const clap_output_events_t* out = nullptr);

    /** Sets values through params.flush, outside processing. */
    void flushValues (const std::vector<std::pair<clap_id, double>>& values);

    double value (clap_id id) const;

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_tail_t* tail = nullptr;
    const clap_plugin_gui_t* gui = nullptr;

private:
    ClapTestHost& host;
    bool activated = false;
    bool processing = false;
    int64_t steadyTime = 0;
};

/** Streams that move at most chunk bytes per call, as some hosts' do. */
class ChunkedOutput
{
public:
    explicit ChunkedOutput (size_t chunk);
    const clap_ostream_t* stream() const noexcept { return &out; }
    std::vector<uint8_t> bytes;

private:
    size_t chunk;
    clap_ostream_t out {};
};

class ChunkedInput
{
public:
    ChunkedInput (std::vector<uint8_t> bytes, size_t chunk);
    const clap_istream_t* stream() const noexcept { return &in; }
    int calls = 0;

private:
    std::vector<uint8_t> bytes;
    size_t chunk;
    size_t position = 0;
    clap_istream_t in {};
};
} // namespace fernwell::test
