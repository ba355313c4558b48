// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClapTestHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>

namespace fernwell::test
{
// Loads a CLAP binary and plays the host to it inside one process, with the test deciding when
// anything happens. ClapLibrary yields the factory, ClapInstance creates a plug-in from it with
// ClapTestHost's host struct, and the plug-in's calls back land in lambdas that find their object
// through host_data or ctx. Timers, file descriptors and callback requests are only recorded
// there; they reach the plug-in when runOnce or runLoop is called. The order is library, host,
// instance, then activate before process, and teardown runs the other way, since the instance
// still calls into the first two.
ClapLibrary::ClapLibrary (const std::string& path)
{
    // RTLD_NOW resolves the binary's function symbols here, so a missing one fails the open
    // instead of a later call. RTLD_LOCAL keeps its symbols from satisfying libraries loaded
    // afterwards.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        problem = dlerror();
        return;
    }

    entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));

    if (entry == nullptr || ! entry->init (path.c_str()))
    {
        problem = "no clap_entry, or its init failed";
        // Cleared so that the destructor does not call deinit on an entry whose init failed. The
        // handle stays set and is still closed.
        entry = nullptr;
        return;
    }

    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));

    // The entry is kept in this case, because its init succeeded and deinit is still owed;
    // isOpen() is false all the same, as it looks at the factory.
    if (factory == nullptr)
        problem = "no plug-in factory";
}

ClapLibrary::~ClapLibrary()
{
    // deinit is code inside the binary, so it has to run before dlclose can unmap it.
    if (entry != nullptr)
        entry->deinit();

    if (handle != nullptr)
        dlclose (handle);
}

//==============================================================================
ClapTestHost::ClapTestHost (HostOptions optionsIn)
    : options (optionsIn), mainThread (std::this_thread::get_id())
{
    host.clap_version = CLAP_VERSION;
    // The way back from a C callback to this object, read by from(). The host must therefore stay
    // at this address while a plug-in holds the pointer.
    host.host_data = this;
    host.name = "Fernwell CLAP test host";
    host.vendor = "Brisquel";
    host.url = "";
    host.version = "1";
    host.request_restart = [] (const clap_host_t*) {};
    host.request_process = [] (const clap_host_t*) {};
    // The count grows with each request but the pending flag does not: three requests before the
    // next turn give callbackRequests 3 and a single on_main_thread call.
    host.request_callback = [] (const clap_host_t* h) {
        auto& self = from (h);
        ++self.callbackRequests;
        self.callbackPending = true;
    };

    threadCheck.is_main_thread = [] (const clap_host_t* h) { return from (h).onMainThread(); };
    // The audio thread here is a role, not a thread: the answer is true while ClapInstance has
    // inAudioCall raised around start, process and stop.
    threadCheck.is_audio_thread = [] (const clap_host_t* h) { return from (h).inAudioCall.load(); };

    // Stored as the severity number, a space and the text, so severity 2 with "late" becomes "2
    // late". A null message leaves the text empty, as a std::string cannot be built from null.
    logExtension.log = [] (const clap_host_t* h, clap_log_severity severity, const char* message) {
        from (h).logMessages.push_back (std::to_string (severity) + " " + (message != nullptr ? message : ""));
    };

    params.rescan = [] (const clap_host_t* h, clap_param_rescan_flags flags) {
        auto& self = from (h);
        // Sticky: once one call has come from another thread, later correct calls do not reset it,
        // so a test can check it once at the end.
        self.wrongThreadCall |= ! self.onMainThread();
        ++self.rescans;
        self.lastRescanFlags = flags;
    };
    params.clear = [] (const clap_host_t*, clap_id, clap_param_clear_flags) {};
    // Only counted. The loop does not answer with a flush; a test that wants one calls flushValues
    // itself.
    params.request_flush = [] (const clap_host_t* h) { ++from (h).flushRequests; };

    state.mark_dirty = [] (const clap_host_t*) {};
    latency.changed = [] (const clap_host_t*) {};
    tail.changed = [] (const clap_host_t*) {};

    timerSupport.register_timer = [] (const clap_host_t* h, uint32_t periodMs, clap_id* id) {
        auto& self = from (h);
        self.wrongThreadCall |= ! self.onMainThread();

        // Refused before an id is used up or a timer stored, as the plug-in would have no id to
        // unregister it with.
        if (id == nullptr)
            return false;

        *id = self.nextTimerId++;
        // The first tick falls one full period after registration. Ids count up from 1 and are not
        // reused after unregistering, so a stale id cannot name a newer timer.
        self.timers[*id] = { periodMs, std::chrono::steady_clock::now() + std::chrono::milliseconds (periodMs) };
        return true;
    };
    timerSupport.unregister_timer = [] (const clap_host_t* h, clap_id id) {
        auto& self = from (h);
        self.wrongThreadCall |= ! self.onMainThread();
        // False for an id that is unknown or already unregistered.
        return self.timers.erase (id) == 1;
    };

    fdSupport.register_fd = [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        auto& self = from (h);
        self.wrongThreadCall |= ! self.onMainThread();
        // emplace leaves an existing entry alone: registering the same descriptor twice returns
        // false and keeps the first flags. Changing them takes modify_fd.
        return self.fds.emplace (fd, flags).second;
    };
    fdSupport.modify_fd = [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        auto& self = from (h);
        const auto it = self.fds.find (fd);

        if (it == self.fds.end())
            return false;

        it->second = flags;
        return true;
    };
    fdSupport.unregister_fd = [] (const clap_host_t* h, int fd) {
        auto& self = from (h);
        self.wrongThreadCall |= ! self.onMainThread();
        return self.fds.erase (fd) == 1;
    };

    gui.resize_hints_changed = [] (const clap_host_t*) {};
    gui.request_resize = [] (const clap_host_t*, uint32_t, uint32_t) { return false; };
    gui.request_show = [] (const clap_host_t*) { return false; };
    gui.request_hide = [] (const clap_host_t*) { return false; };
    gui.closed = [] (const clap_host_t*, bool) {};

    // Hands out pointers to members, valid as long as this host lives. An unknown name gets null,
    // which in CLAP means the host lacks the extension.
    host.get_extension = [] (const clap_host_t* h, const char* id) -> const void* {
        auto& self = from (h);
        const std::string name (id != nullptr ? id : "");

        if (name == CLAP_EXT_THREAD_CHECK)
            return &self.threadCheck;
        if (name == CLAP_EXT_LOG)
            return &self.logExtension;
        if (name == CLAP_EXT_PARAMS)
            return &self.params;
        if (name == CLAP_EXT_STATE)
            return &self.state;
        if (name == CLAP_EXT_LATENCY)
            return &self.latency;
        if (name == CLAP_EXT_TAIL)
            return &self.tail;
        if (name == CLAP_EXT_GUI)
            return &self.gui;
        // With the option off the plug-in gets the same null as for an unknown name, so its
        // fallback without host timers can be tested. The descriptor option below works alike.
        if (name == CLAP_EXT_TIMER_SUPPORT && self.options.timerSupport)
            return &self.timerSupport;
        if (name == CLAP_EXT_POSIX_FD_SUPPORT && self.options.fdSupport)
            return &self.fdSupport;

        return nullptr;
    };
}

// Serves descriptors first, then timers, then the requested callback, so a callback requested by
// on_fd or on_timer still runs in this turn. Call it from the thread that built the host, or the
// thread check will deny that this is the main thread.
void ClapTestHost::runOnce (const clap_plugin_t* plugin)
{
    if (plugin == nullptr)
        return;

    if (! fds.empty())
    {
        const auto* fdExtension = static_cast<const clap_plugin_posix_fd_support_t*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        std::vector<pollfd> watched;

        // A snapshot, because on_fd may register or unregister descriptors while the results are
        // being walked. Errors need no flag here: poll reports POLLERR and POLLHUP unasked.
        for (const auto& [fd, flags] : fds)
            watched.push_back ({ fd, (short) (((flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0) | ((flags & CLAP_POSIX_FD_WRITE) != 0 ? POLLOUT : 0)), 0 });

        // The zero timeout keeps the turn from blocking. Each descriptor is looked up again before
        // its call, since an earlier on_fd may have unregistered it. Data left by a peer that hung
        // up gives POLLIN and POLLHUP, passed on as READ and ERROR together.
        if (poll (watched.data(), (nfds_t) watched.size(), 0) > 0 && fdExtension != nullptr)
            for (const auto& w : watched)
                if (w.revents != 0 && fds.count (w.fd) != 0)
                    fdExtension->on_fd (plugin, w.fd,
                                        ((w.revents & POLLIN) != 0 ? (clap_posix_fd_flags_t) CLAP_POSIX_FD_READ : 0u)
                                            | ((w.revents & POLLOUT) != 0 ? (clap_posix_fd_flags_t) CLAP_POSIX_FD_WRITE : 0u)
                                            | ((w.revents & (POLLERR | POLLHUP)) != 0 ? (clap_posix_fd_flags_t) CLAP_POSIX_FD_ERROR : 0u));
    }

    if (! timers.empty())
    {
        const auto* timerExtension = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
        const auto now = std::chrono::steady_clock::now();
        // Due ids are gathered before any call, as on_timer may change the map and unregistering
        // the current timer would invalidate the loop's iterator.
        std::vector<clap_id> due;

        for (auto& [id, timer] : timers)
            if (timer.due <= now)
            {
                due.push_back (id);
                // Counted from now, not from the old due time, so missed ticks are dropped: a 10
                // ms timer due at 100 and served at 135 fires once and is next due at 145.
                timer.due = now + std::chrono::milliseconds (timer.periodMs);
            }

        // The second lookup skips a timer that an earlier on_timer in this turn has unregistered.
        for (const auto id : due)
            if (timerExtension != nullptr && timers.count (id) != 0)
                timerExtension->on_timer (plugin, id);
    }

    // The flag is taken down before the call, so a request made inside on_main_thread is kept for
    // the next turn instead of being lost or looping here.
    if (callbackPending.exchange (false))
        plugin->on_main_thread (plugin);
}

// The time is checked between turns only, so the loop can overrun by one turn and its sleep. A
// duration of zero runs no turn at all.
void ClapTestHost::runLoop (const clap_plugin_t* plugin, std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
    {
        runOnce (plugin);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

//==============================================================================
clap_event_param_value_t parameterEvent (uint32_t time, clap_id id, double value)
{
    clap_event_param_value_t event {};
    // The size covers the whole event, not just the header; InputEvents::add copies that many
    // bytes.
    event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = id;
    event.cookie = nullptr;
    // In CLAP, -1 in these four fields is a wildcard: the value applies to the parameter as a
    // whole, not to one note, port, channel or key.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}

InputEvents::InputEvents()
{
    // Points at this very object, so a copied or moved list would still read from the original.
    events.ctx = this;
    events.size = [] (const clap_input_events_t* list) {
        return (uint32_t) static_cast<const InputEvents*> (list->ctx)->offsets.size();
    };
    events.get = [] (const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
        const auto& self = *static_cast<const InputEvents*> (list->ctx);

        if (index >= self.offsets.size())
            return nullptr;

        return reinterpret_cast<const clap_event_header_t*> (self.storage.data() + self.offsets[index]);
    };
}

// The reference must be to the header of a complete event, as event.size bytes are read from its
// address. Events are served in the order added and are not sorted, so add them by rising time, as
// CLAP requires.
void InputEvents::add (const clap_event_header_t& event)
{
    // Each event at an offset aligned for any of its members.
    const size_t offset = (storage.size() + 15) & ~(size_t) 15;
    // After one 56-byte event, 56 + 15 = 71 rounds down to offset 64. Growing may move the
    // storage, which is why offsets are kept, and why a pointer from get does not outlive the next
    // add.
    storage.resize (offset + event.size);
    std::memcpy (storage.data() + offset, &event, event.size);
    offsets.push_back (offset);
}

OutputEvents::OutputEvents()
{
    // Room for 4096 events up front, so pushes up to that number do not allocate in the middle of
    // a process call.
    received.reserve (4096);
    events.ctx = this;
    events.try_push = [] (const clap_output_events_t* list, const clap_event_header_t* event) {
        auto& self = *static_cast<OutputEvents*> (list->ctx);

        // Values and gestures are recorded, gestures with 0.0 as they carry no value. Other types
        // are accepted with true but leave no trace in received.
        if (event->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto* value = reinterpret_cast<const clap_event_param_value_t*> (event);
            self.received.push_back ({ event->type, value->param_id, value->value });
        }
        else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
        {
            const auto* gesture = reinterpret_cast<const clap_event_param_gesture_t*> (event);
            self.received.push_back ({ event->type, gesture->param_id, 0.0 });
        }

        return true;
    };
}

//==============================================================================
ClapInstance::ClapInstance (const ClapLibrary& library, ClapTestHost& hostIn, const char* id)
    : host (hostIn)
{
    // Each early return leaves plugin null, which isValid() reports. The other methods do not
    // check it, so test isValid() first.
    if (! library.isOpen())
        return;

    plugin = library.factory->create_plugin (library.factory, host.clapHost(), id);

    if (plugin == nullptr)
        return;

    if (! plugin->init (plugin))
    {
        plugin->destroy (plugin);
        // Already destroyed, so the pointer is cleared to keep the destructor from destroying it
        // again.
        plugin = nullptr;
        return;
    }

    // Asked for after init, as CLAP requires. An extension the plug-in does not offer stays null,
    // even in a valid instance.
    const auto extension = [this] (const char* name) { return plugin->get_extension (plugin, name); };
    params = static_cast<const clap_plugin_params_t*> (extension (CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*> (extension (CLAP_EXT_STATE));
    audioPorts = static_cast<const clap_plugin_audio_ports_t*> (extension (CLAP_EXT_AUDIO_PORTS));
    latency = static_cast<const clap_plugin_latency_t*> (extension (CLAP_EXT_LATENCY));
    tail = static_cast<const clap_plugin_tail_t*> (extension (CLAP_EXT_TAIL));
    gui = static_cast<const clap_plugin_gui_t*> (extension (CLAP_EXT_GUI));
}

ClapInstance::~ClapInstance()
{
    if (plugin == nullptr)
        return;

    // Undoes only the steps that succeeded, in the order CLAP demands: stop, deactivate, destroy.
    // Stopping belongs to the audio thread, hence the flag around it.
    if (processing)
    {
        host.inAudioCall = true;
        plugin->stop_processing (plugin);
        host.inAudioCall = false;
    }

    if (activated)
        plugin->deactivate (plugin);

    plugin->destroy (plugin);
}

bool ClapInstance::activate (double sampleRate, uint32_t maxFrames)
{
    // Blocks may hold from 1 to maxFrames frames. The result is kept so that the destructor
    // deactivates only after a success.
    activated = plugin->activate (plugin, sampleRate, 1, maxFrames);
    return activated;
}

clap_process_status ClapInstance::process (float* const* channels, uint32_t frames, const clap_input_events_t* in,
                                           const clap_output_events_t* out)
{
    // The same pointers serve as input and output, which is what makes the processing in place.
    return process (channels, channels, frames, in, out);
}

clap_process_status ClapInstance::process (const float* const* inputs, float* const* outputs, uint32_t frames,
                                           const clap_input_events_t* in, const clap_output_events_t* out)
{
    static const InputEvents noEvents;
    static const OutputEvents discard;

    clap_audio_buffer_t input {};
    // CLAP's buffer struct has no const form, so the cast is needed for inputs too. Both arrays
    // must hold two channel pointers of at least frames samples.
    input.data32 = const_cast<float**> (inputs);
    input.channel_count = 2;

    clap_audio_buffer_t output {};
    output.data32 = const_cast<float**> (outputs);
    output.channel_count = 2;

    clap_process_t p {};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = in != nullptr ? in : noEvents.list();
    p.out_events = out != nullptr ? out : discard.list();

    host.inAudioCall = true;

    // Started with the first block and then left running until the destructor, so a test never
    // calls start_processing itself. The audio flag is already up, as starting is an audio-thread
    // call.
    if (! processing)
        processing = plugin->start_processing (plugin);

    const auto status = plugin->process (plugin, &p);
    host.inAudioCall = false;
    // Advances by the block's length whatever the status: two blocks of 512 frames are stamped 0
    // and 512.
    steadyTime += frames;
    return status;
}

void ClapInstance::flushValues (const std::vector<std::pair<clap_id, double>>& values)
{
    InputEvents events;

    for (const auto& [id, value] : values)
        events.addParameter (0, id, value);

    // Takes whatever the plug-in sends back during the flush and is dropped on return; a test that
    // needs those events has to call params->flush with its own list.
    OutputEvents out;
    params->flush (plugin, events.list(), out.list());
}

double ClapInstance::value (clap_id id) const
{
    // The result of get_value is not looked at, so an id for which the plug-in writes nothing
    // reads as 0.0.
    double v = 0.0;
    params->get_value (plugin, id, &v);
    return v;
}

//==============================================================================
ChunkedOutput::ChunkedOutput (size_t chunkIn)
    : chunk (chunkIn)
{
    out.ctx = this;
    out.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto& self = *static_cast<ChunkedOutput*> (s->ctx);
        // A short write, reported by its count, so the plug-in has to loop: with chunk 4, saving
        // 10 bytes takes writes of 4, 4 and 2.
        const auto n = std::min<uint64_t> (size, self.chunk);
        const auto* data = static_cast<const uint8_t*> (buffer);
        self.bytes.insert (self.bytes.end(), data, data + n);
        return (int64_t) n;
    };
}

ChunkedInput::ChunkedInput (std::vector<uint8_t> bytesIn, size_t chunkIn)
    : bytes (std::move (bytesIn)), chunk (chunkIn)
{
    in.ctx = this;
    in.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto& self = *static_cast<ChunkedInput*> (s->ctx);
        ++self.calls;
        // The smallest of what is asked, the chunk and what is left. With 10 bytes and chunk 4,
        // reads return 4, 4, 2 and then 0, CLAP's end of stream; that last read counts too, making
        // calls 4.
        const auto n = std::min<uint64_t> ({ size, (uint64_t) self.chunk, (uint64_t) (self.bytes.size() - self.position) });
        std::memcpy (buffer, self.bytes.data() + self.position, n);
        self.position += n;
        return (int64_t) n;
    };
}
} // namespace fernwell::test
