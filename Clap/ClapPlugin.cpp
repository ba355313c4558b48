// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClapPlugin.h"

#include "ClapGui.h"
#include "ClapParameters.h"
#include "EventSplitter.h"

#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace fernwell::clap
{
namespace
{
// Set while the wrapper itself hands values to the parameters on this
// thread, so that the change it makes is not sent back to the host.
thread_local int deliveringToParameters = 0;

// A counter rather than a flag, because scopes nest: loadState holds one while deliverHostValues
// opens another. The inner one ending takes the count from 2 to 1, so changes stay suppressed
// until the outer one ends too.
struct DeliveryScope
{
    DeliveryScope() noexcept { ++deliveringToParameters; }
    ~DeliveryScope() { --deliveringToParameters; }
};

// Gives null for an extension the host lacks, so users of the result test it first. The cast is
// unchecked: Extension has to be the struct that belongs to id.
template <typename Extension>
const Extension* hostExtension (const clap_host_t* host, const char* id)
{
    if (host == nullptr || host->get_extension == nullptr)
        return nullptr;

    return static_cast<const Extension*> (host->get_extension (host, id));
}
} // namespace

//==============================================================================
Plugin::Plugin (const clap_plugin_descriptor_t* descriptor, const clap_host_t* host)
    : clapHost (host)
{
    // The CLAP struct holds plain C function pointers. Lambdas without captures convert to them,
    // and each finds its Plugin again through from() before forwarding the call.
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
    plugin.destroy = [] (const clap_plugin_t* p) { from (p).destroy(); };
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFramesCount, uint32_t maxFramesCount) {
        return from (p).activate (rate, minFramesCount, maxFramesCount);
    };
    plugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
    plugin.start_processing = [] (const clap_plugin_t* p) { return from (p).startProcessing(); };
    plugin.stop_processing = [] (const clap_plugin_t* p) { from (p).stopProcessing(); };
    plugin.reset = [] (const clap_plugin_t* p) { from (p).reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process) { return from (p).process (process); };
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return from (p).getExtension (id); };
    plugin.on_main_thread = [] (const clap_plugin_t* p) { from (p).onMainThreadCallback(); };

    for (auto& pending : hostValuePending)
        pending.store (false);
}

Plugin::~Plugin() = default;

// A host without the thread-check extension can't be asked, so the answer is then yes and calls
// are let through.
bool Plugin::onMainThread() const noexcept
{
    return hostThreadCheck == nullptr || hostThreadCheck->is_main_thread == nullptr
           || hostThreadCheck->is_main_thread (clapHost);
}

bool Plugin::onAudioThread() const noexcept
{
    return hostThreadCheck == nullptr || hostThreadCheck->is_audio_thread == nullptr
           || hostThreadCheck->is_audio_thread (clapHost);
}

void Plugin::log (clap_log_severity severity, const char* message) const noexcept
{
    if (hostLog != nullptr && hostLog->log != nullptr)
        hostLog->log (clapHost, severity, message);
}

bool Plugin::requireMainThread (const char* call) const noexcept
{
    if (onMainThread())
        return true;

    // The host says this is not its main thread: the call is refused
    // rather than run beside the main thread's work.
    char message[128];
    // snprintf cuts a long call name to the buffer and still terminates it.
    std::snprintf (message, sizeof (message), "%s called outside the main thread; refused", call);
    log (CLAP_LOG_HOST_MISBEHAVING, message);
    return false;
}

//==============================================================================
bool Plugin::init()
{
    // CLAP allows asking the host for extensions from init on, not in the constructor. They come
    // before everything else here because requireMainThread needs the thread check and the log,
    // and the event loop needs the timer and fd support.
    hostParams = hostExtension<clap_host_params_t> (clapHost, CLAP_EXT_PARAMS);
    hostThreadCheck = hostExtension<clap_host_thread_check_t> (clapHost, CLAP_EXT_THREAD_CHECK);
    hostLog = hostExtension<clap_host_log_t> (clapHost, CLAP_EXT_LOG);
    hostTimers = hostExtension<clap_host_timer_support_t> (clapHost, CLAP_EXT_TIMER_SUPPORT);
    hostFds = hostExtension<clap_host_posix_fd_support_t> (clapHost, CLAP_EXT_POSIX_FD_SUPPORT);

    if (! requireMainThread ("init"))
        return false;

    // Attached before the processor is created and detached after it is gone, so JUCE's loop is
    // served for the processor's whole life.
    eventLoop->attach (&plugin, clapHost, hostTimers, hostFds);

    // JUCE 8 names no CLAP wrapper; the processor asks nothing of it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    audioProcessor.reset (createPluginFilter());

    if (audioProcessor == nullptr)
        return false;

    // One index has to mean the same parameter in three places: the table, the processor's list
    // and the CLAP ID. A parameter whose ID differs from the table's entry at its position makes
    // init fail, rather than let the host automate the wrong one. The pointers are kept so that
    // the audio thread looks nothing up by name.
    for (int i = 0; i < parameters::numParameters; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (audioProcessor->getParameters()[i]);
        auto* engineValue = engineProcessor().apvts.getRawParameterValue (parameters::table[i].id);

        if (parameter == nullptr || parameter->paramID != parameters::table[i].id || engineValue == nullptr)
            return false;

        parameterObjects[(size_t) i] = parameter;
        engineValues[(size_t) i] = engineValue;
    }

    // Registered last, as the listener callbacks index parameterObjects, which has to be filled by
    // then.
    audioProcessor->addListener (this);
    return true;
}

void Plugin::destroy()
{
    // The editor, then the processor, go while the host's thread still runs
    // JUCE's messages; the loop hands over after that.
    gui.reset();

    // The processor is null if init stopped before creating it; destroy still has to detach the
    // loop and free the object.
    if (audioProcessor != nullptr)
    {
        audioProcessor->removeListener (this);

        // Covers a host that destroys the plug-in without deactivating it first.
        if (active)
            audioProcessor->releaseResources();

        audioProcessor.reset();
    }

    eventLoop->detach (&plugin);
    // The clap_plugin_t the host holds is a member of this object, so neither may be touched after
    // this.
    delete this;
}

bool Plugin::activate (double rate, uint32_t, uint32_t maxFramesCount)
{
    // A second activate needs a deactivate in between. The frame limit is there because JUCE takes
    // the block size as an int, and a larger count would turn negative in the casts below.
    if (! requireMainThread ("activate") || active || rate <= 0.0 || maxFramesCount == 0 || maxFramesCount > (uint32_t) std::numeric_limits<int>::max())
        return false;

    sampleRate = rate;
    maxFrames = maxFramesCount;

    // Two channels in and out, matching the stereo ports that getExtension describes. The layout
    // is set before prepareToPlay so that the processor prepares for it.
    audioProcessor->setPlayConfigDetails (2, 2, rate, (int) maxFramesCount);
    audioProcessor->prepareToPlay (rate, (int) maxFramesCount);
    active = true;
    return true;
}

void Plugin::deactivate()
{
    if (! active || ! requireMainThread ("deactivate"))
        return;

    audioProcessor->releaseResources();
    active = false;
}

bool Plugin::startProcessing()
{
    // This flag decides how values travel: while it is false, queueEditorChange asks the host for
    // a flush, and flush hands host values to the parameters itself instead of requesting a
    // callback.
    processing = true;
    return true;
}

void Plugin::stopProcessing()
{
    processing = false;
}

void Plugin::reset()
{
    // Clears every delay line and filter; the buffers keep their sizes, so
    // this allocates nothing.
    if (active)
        audioProcessor->prepareToPlay (sampleRate, (int) maxFrames);
}

//==============================================================================
clap_process_status Plugin::process (const clap_process_t* p) noexcept
{
    if (p == nullptr || ! active)
        return CLAP_PROCESS_ERROR;

    const uint32_t frames = p->frames_count;

    // The processor was prepared for at most maxFrames samples, so a longer block is refused
    // before any buffer is touched.
    if (frames > maxFrames)
        return CLAP_PROCESS_ERROR;

    auto* engine = audioProcessor.get();
    int numChannels = 0;

    if (p->audio_outputs_count > 0 && p->audio_outputs[0].data32 != nullptr)
    {
        const auto& output = p->audio_outputs[0];
        // At most two channels are used, since the processor was set up for two. A mono output
        // gives one, and further channels of a wider output are left untouched.
        numChannels = (int) juce::jmin<uint32_t> (output.channel_count, 2);

        const clap_audio_buffer_t* input = p->audio_inputs_count > 0 ? &p->audio_inputs[0] : nullptr;
        // A missing input counts as no channels, and the loop below fills with silence whatever
        // has no input. One input channel with two outputs gives a copied left and a silent right.
        const int inputChannels = input != nullptr && input->data32 != nullptr ? (int) juce::jmin<uint32_t> (input->channel_count, 2) : 0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* out = output.data32[ch];
            channelPointers[(size_t) ch] = out;

            // In place when the host hands the same buffer both ways.
            if (ch < inputChannels)
            {
                // memmove, because the host's input and output buffers may overlap without being
                // the same.
                if (input->data32[ch] != out)
                    std::memmove (out, input->data32[ch], frames * sizeof (float));
            }
            else
            {
                std::memset (out, 0, frames * sizeof (float));
            }
        }
    }

    // Sent before the block is rendered. These events carry time 0, the start of the block.
    sendEditorChanges (p->out_events);

    // Three callbacks share the work: the first says whether an event counts, the second applies
    // it, and the third renders a stretch of the block. A value applied between two stretches is
    // heard from the second one on.
    splitAtParameterEvents (
        p->in_events, frames,
        [this] (const clap_event_param_value_t& event) { return acceptsHostValue (event); },
        [this] (const clap_event_param_value_t& event) { applyHostValue (event); },
        [&] (uint32_t start, uint32_t length) {
            // Without an output nothing is rendered, yet the events are still applied.
            if (numChannels == 0)
                return;

            // Refers to the host's samples from start on and copies none: start 100 and length 412
            // cover samples 100 to 511. The processor works in place on what was copied into the
            // output above.
            juce::AudioBuffer<float> part (channelPointers.data(), numChannels, (int) start, (int) length);
            engine->processBlock (part, noMidi);
        });

    // The meter shows the peak over the host's whole block, not its last part.
    if (numChannels > 0 && frames > 0)
    {
        const juce::AudioBuffer<float> whole (channelPointers.data(), numChannels, (int) frames);
        const float peak = whole.getMagnitude (0, (int) frames);
        // The threshold and the floor meet: a gain of 0.00001 is -100 dB, so the meter has no jump
        // there, and silence reads -100 instead of minus infinity. A peak of 0.5 gives about -6
        // dB.
        engineProcessor().outputLevelDb.store (peak > 0.00001f ? juce::Decibels::gainToDecibels (peak) : -100.0f, std::memory_order_relaxed);
    }

    // Taking the flag with exchange makes one request cover all values applied since the last one.
    // The host answers with onMainThreadCallback, which delivers them.
    if (callbackRequested.exchange (false) && clapHost->request_callback != nullptr)
        clapHost->request_callback (clapHost);

    return CLAP_PROCESS_CONTINUE;
}

bool Plugin::acceptsHostValue (const clap_event_param_value_t& event) const noexcept
{
    // An unknown parameter, or a value that is not a number, changes
    // nothing and so does not cut the block either.
    return indexForId (event.param_id).has_value() && ! std::isnan (event.value);
}

// Gives one host value two routes. The engine's raw value is written at once, so the next rendered
// stretch uses it. The parameter object, whose listeners may do work unfit for the audio thread,
// gets it later through deliverHostValues.
void Plugin::applyHostValue (const clap_event_param_value_t& event) noexcept
{
    const auto index = indexForId (event.param_id);

    if (! index.has_value())
        return;

    const auto value = engineValueFor (*parameterObjects[(size_t) *index], event.value);

    if (! value.has_value())
        return;

    engineValues[(size_t) *index]->store (*value, std::memory_order_relaxed);
    hostValues[(size_t) *index].store (*value, std::memory_order_relaxed);
    // Stored after the value and with release order, which pairs with the acquire in
    // deliverHostValues: a thread that sees the mark also sees the value. With relaxed order it
    // could clear the mark and deliver an older value.
    hostValuePending[(size_t) *index].store (true, std::memory_order_release);
    callbackRequested.store (true, std::memory_order_relaxed);
}

void Plugin::onMainThreadCallback()
{
    deliverHostValues();
}

void Plugin::deliverHostValues()
{
    // setValueNotifyingHost calls this object's own listener methods. The scope makes them ignore
    // the change, which the host already knows.
    const DeliveryScope delivering;

    for (size_t i = 0; i < parameterObjects.size(); ++i)
    {
        // A value the audio thread stores meanwhile is delivered in turn:
        // the loop runs until none is pending, and the last one stays.
        while (hostValuePending[i].exchange (false, std::memory_order_acquire))
        {
            // The stored value is in the parameter's own units, while setValueNotifyingHost takes
            // 0 to 1. engineValueFor has already snapped it the way the parameter does, so the
            // engine's value doesn't shift when this arrives.
            auto& parameter = *parameterObjects[i];
            const auto value = (float) hostValues[i].load (std::memory_order_relaxed);
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
        }
    }
}

//==============================================================================
void Plugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    // Drops changes the wrapper is delivering itself, which would otherwise echo back to the host,
    // and indices outside the table, which have no CLAP ID.
    if (deliveringToParameters > 0 || index < 0 || index >= parameters::numParameters)
        return;

    // JUCE reports the normalised value, but the host is given the parameter's own units: on a
    // linear range of 0 to 100, 0.25 becomes 25.
    queueEditorChange ({ ChangeKind::value, index, (double) parameterObjects[(size_t) index]->convertFrom0to1 (newValue) });
}

void Plugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (deliveringToParameters > 0 || index < 0 || index >= parameters::numParameters)
        return;

    // Begin and end go through the same queue as the values, so the host gets a gesture's events
    // in the order they happened. Their value is unused.
    queueEditorChange ({ ChangeKind::begin, index, 0.0 });
}

void Plugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (deliveringToParameters > 0 || index < 0 || index >= parameters::numParameters)
        return;

    queueEditorChange ({ ChangeKind::end, index, 0.0 });
}

void Plugin::queueEditorChange (const EditorChange& change)
{
    {
        // The queue takes one writer and one reader. Changes can come from several threads, so
        // writers take turns with this lock, while the reader, sendEditorChanges, takes none and
        // so can't be held up by the editor. The write scope is declared after the lock and ends
        // before it, so the entry is published while the lock is still held.
        const std::lock_guard<std::mutex> lock (producerLock);
        const auto scope = editorQueue.write (1);

        if (scope.blockSize1 > 0)
            editorChanges[(size_t) scope.startIndex1] = change;
        else if (scope.blockSize2 > 0)
            editorChanges[(size_t) scope.startIndex2] = change;
        else
            return; // a full queue: the host is not processing nor flushing
    }

    // Outside processing the host empties the queue through a flush.
    if (! processing.load() && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (clapHost);
}

// The queue's only reader, called from process and flush. It relies on the host not running those
// two at the same time, as CLAP requires.
void Plugin::sendEditorChanges (const clap_output_events_t* out) noexcept
{
    const auto ready = editorQueue.getNumReady();

    if (ready == 0)
        return;

    // The entries are released when this scope ends at the close of the function, so writers can't
    // overwrite them while they are being sent.
    const auto scope = editorQueue.read (ready);

    const auto send = [&] (int start, int count) {
        for (int i = start; i < start + count; ++i)
        {
            const auto& change = editorChanges[(size_t) i];

            // With no list to push to, the entries are still consumed, which keeps the queue from
            // filling up.
            if (out == nullptr || out->try_push == nullptr)
                continue;

            if (change.kind == ChangeKind::value)
            {
                clap_event_param_value_t event {};
                event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                event.param_id = (clap_id) change.index;
                // The -1 values are CLAP's wildcards: the change concerns the whole plug-in, not a
                // single note, port, channel or key.
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = change.value;
                out->try_push (out, &event.header);
            }
            else
            {
                clap_event_param_gesture_t event {};
                const uint16_t type = change.kind == ChangeKind::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
                event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
                event.param_id = (clap_id) change.index;
                out->try_push (out, &event.header);
            }
        }
    };

    // The ring may wrap, so the entries come in two runs, oldest first. Six entries starting at
    // slot 60 of a 64-slot ring would be sent as slots 60 to 63, then 0 and 1.
    send (scope.startIndex1, scope.blockSize1);
    send (scope.startIndex2, scope.blockSize2);
}

//==============================================================================
bool Plugin::parameterInfo (uint32_t index, clap_param_info_t* info) const noexcept
{
    if (info == nullptr || index >= (uint32_t) parameters::numParameters)
        return false;

    describe (*parameterObjects[index], (int) index, *info);
    return true;
}

bool Plugin::parameterValue (clap_id id, double* value) const noexcept
{
    // The value is read from the engine's side and not from the parameter object, so the host gets
    // back what it just sent even before the main thread has delivered it.
    const auto index = indexForId (id);

    if (value == nullptr || ! index.has_value())
        return false;

    *value = engineValues[(size_t) *index]->load (std::memory_order_relaxed);
    return true;
}

bool Plugin::valueToText (clap_id id, double value, char* display, uint32_t size) const
{
    const auto index = indexForId (id);

    if (display == nullptr || size == 0 || ! index.has_value() || std::isnan (value))
        return false;

    // textFor snaps the value first, so the text shows what the parameter would really hold, not
    // the raw number asked about.
    copyText (textFor (*parameterObjects[(size_t) *index], value), display, size);
    return true;
}

bool Plugin::textToValue (clap_id id, const char* display, double* value) const
{
    const auto index = indexForId (id);

    if (display == nullptr || value == nullptr || ! index.has_value())
        return false;

    const auto parsed = valueForText (*parameterObjects[(size_t) *index], juce::String::fromUTF8 (display));

    // On failure the host's value is left as it was.
    if (! parsed.has_value())
        return false;

    *value = *parsed;
    return true;
}

void Plugin::flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    // Applied as a block of no samples: every event at once.
    splitAtParameterEvents (
        in, 0, [this] (const clap_event_param_value_t& event) { return acceptsHostValue (event); },
        [this] (const clap_event_param_value_t& event) { applyHostValue (event); }, [] (uint32_t, uint32_t) {});
    sendEditorChanges (out);

    // Outside processing this is the main thread, where the parameters take
    // the values at once; during processing the main-thread callback does it.
    if (! processing.load())
    {
        // The values are delivered right below, so a callback still asked for would find nothing
        // to do.
        callbackRequested = false;
        deliverHostValues();
    }
    else if (callbackRequested.exchange (false) && clapHost->request_callback != nullptr)
    {
        clapHost->request_callback (clapHost);
    }
}

//==============================================================================
bool Plugin::saveState (const clap_ostream_t* stream)
{
    if (stream == nullptr || stream->write == nullptr || ! requireMainThread ("state save"))
        return false;

    // The values the host set last are in the parameters before they are saved.
    deliverHostValues();

    juce::MemoryBlock block;
    audioProcessor->getStateInformation (block);

    const auto* data = static_cast<const char*> (block.getData());
    uint64_t written = 0;

    // The host may take fewer bytes than offered, so the rest is offered again: 3000 bytes taken
    // 1000 at a time need three rounds. A result of 0 counts as failure too, which keeps the loop
    // from spinning.
    while (written < block.getSize())
    {
        const auto result = stream->write (stream, data + written, block.getSize() - written);

        if (result <= 0)
            return false;

        written += (uint64_t) result;
    }

    return true;
}

bool Plugin::loadState (const clap_istream_t* stream)
{
    if (stream == nullptr || stream->read == nullptr || ! requireMainThread ("state load"))
        return false;

    // The whole stream is gathered before any parameter is touched, so a failed read leaves the
    // current state as it was.
    juce::MemoryOutputStream block;
    char chunk[4096];

    for (;;)
    {
        // A negative result is an error, 0 is the end of the stream, and anything else is the
        // number of bytes read, which may be less than a full chunk.
        const auto result = stream->read (stream, chunk, sizeof (chunk));

        if (result < 0)
            return false;

        if (result == 0)
            break;

        block.write (chunk, (size_t) result);

        // A state is a few kilobytes; a stream that never ends is not one.
        if (block.getDataSize() > (size_t) std::numeric_limits<int>::max() / 2)
            return false;
    }

    {
        // Host values still pending are delivered first; left for later, they would overwrite
        // parts of the loaded state. The scope spans both steps, so the loaded values aren't
        // queued one by one as editor changes. The rescan below tells the host to read them all
        // again.
        const DeliveryScope delivering;
        deliverHostValues();
        audioProcessor->setStateInformation (block.getData(), (int) block.getDataSize());
    }

    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (clapHost, CLAP_PARAM_RESCAN_VALUES);

    return true;
}

uint32_t Plugin::tailSamples() const noexcept
{
    const double seconds = audioProcessor->getTailLengthSeconds();

    // CLAP reads a tail of INT32_MAX or more as endless. Infinity is caught here, before the
    // arithmetic and the cast.
    if (std::isinf (seconds))
        return (uint32_t) std::numeric_limits<int32_t>::max();

    // Clamped before the cast, since converting a negative or too large double to an unsigned
    // integer is undefined. A tail of 2.5 seconds at 48000 Hz gives 120000 samples.
    return (uint32_t) juce::jlimit (0.0, (double) std::numeric_limits<int32_t>::max(), std::round (seconds * sampleRate));
}

//==============================================================================
const void* Plugin::getExtension (const char* id) const noexcept
{
    if (id == nullptr)
        return nullptr;

    // The extension tables are static because the host keeps the pointers it is given. All
    // instances share them, so the callbacks find their Plugin from the clap_plugin_t argument.
    static const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
        [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
            if (index != 0 || info == nullptr)
                return false;

            *info = {};
            info->id = isInput ? 0 : 1;
            copyText (isInput ? "Input" : "Output", info->name, sizeof (info->name));
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            info->port_type = CLAP_PORT_STEREO;
            // Each port names the other's ID, input 0 with output 1, which lets the host pass one
            // buffer for both. process then skips the copy.
            info->in_place_pair = isInput ? 1 : 0;
            return true;
        }
    };

    static const clap_plugin_params_t params {
        [] (const clap_plugin_t*) -> uint32_t { return (uint32_t) parameters::numParameters; },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) { return from (p).parameterInfo (index, info); },
        [] (const clap_plugin_t* p, clap_id paramId, double* value) { return from (p).parameterValue (paramId, value); },
        [] (const clap_plugin_t* p, clap_id paramId, double value, char* display, uint32_t size) {
            return from (p).valueToText (paramId, value, display, size);
        },
        [] (const clap_plugin_t* p, clap_id paramId, const char* display, double* value) {
            return from (p).textToValue (paramId, display, value);
        },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
            from (p).flush (in, out);
        }
    };

    static const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return from (p).saveState (stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream) { return from (p).loadState (stream); }
    };

    static const clap_plugin_latency_t latency { [] (const clap_plugin_t*) -> uint32_t { return 0; } };

    static const clap_plugin_tail_t tail { [] (const clap_plugin_t* p) { return from (p).tailSamples(); } };

    // The first callback answers that there is no hard real-time requirement, so the host may
    // render offline; the second passes the chosen mode on to the processor.
    static const clap_plugin_render_t render {
        [] (const clap_plugin_t*) { return false; },
        [] (const clap_plugin_t* p, clap_plugin_render_mode mode) {
            from (p).processor().setNonRealtime (mode == CLAP_RENDER_OFFLINE);
            return true;
        }
    };

    // Host timers, like the file descriptors below, only wake the event loop; the plug-in has no
    // timers of its own here.
    static const clap_plugin_timer_support_t timerSupport {
        [] (const clap_plugin_t* p, clap_id timerId) { from (p).eventLoop->onTimer (p, timerId); }
    };

    static const clap_plugin_posix_fd_support_t fdSupport {
        [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) { from (p).eventLoop->onFd (fd); }
    };

    // A string_view compares the characters; comparing the two char pointers would compare
    // addresses. An ID that matches none of these returns null, which tells the host the extension
    // isn't supported.
    const std::string_view name (id);

    if (name == CLAP_EXT_AUDIO_PORTS)
        return &audioPorts;
    if (name == CLAP_EXT_PARAMS)
        return &params;
    if (name == CLAP_EXT_STATE)
        return &state;
    if (name == CLAP_EXT_LATENCY)
        return &latency;
    if (name == CLAP_EXT_TAIL)
        return &tail;
    if (name == CLAP_EXT_RENDER)
        return &render;
    if (name == CLAP_EXT_TIMER_SUPPORT)
        return &timerSupport;
    if (name == CLAP_EXT_POSIX_FD_SUPPORT)
        return &fdSupport;
    if (name == CLAP_EXT_GUI)
        return Gui::extension();

    return nullptr;
}
} // namespace fernwell::clap
