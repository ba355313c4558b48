// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "abi/extensions.h"

#include "HostEventLoop.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace fernwell::clap
{
class Gui;

/** One CLAP instance of the plug-in: the processor the other formats wrap,
    behind the CLAP plug-in interface and the extensions it offers.

    Host parameter events are applied on the audio thread to the values the
    engine reads, without a lock, and handed to the parameters themselves
    (and with them the editor and the session state) on the main thread,
    where the host is asked to call back. Changes made in the editor travel
    the other way through a queue the audio thread (or a flush) empties
    into the host's output events.
*/
class Plugin final : private juce::AudioProcessorListener
{
public:
    Plugin (const clap_plugin_descriptor_t* descriptor, const clap_host_t* host);
    ~Plugin() override;

    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }
    static Plugin& from (const clap_plugin_t* p) noexcept { return *static_cast<Plugin*> (p->plugin_data); }

    juce::AudioProcessor& processor() noexcept { return *audioProcessor; }
    FernwellAudioProcessor& engineProcessor() noexcept { return static_cast<FernwellAudioProcessor&> (*audioProcessor); }
    const clap_host_t* host() const noexcept { return clapHost; }

    /** Whether the calling thread is the host's main (or audio) thread, as
        far as the host says; true where it has no thread-check. */
    bool onMainThread() const noexcept;
    bool onAudioThread() const noexcept;

    void log (clap_log_severity severity, const char* message) const noexcept;

    /** Whether a main-thread call came on the main thread; logs it to the
        host when it did not. */
    bool requireMainThread (const char* call) const noexcept;

    /** The scale the editor is shown at; for the gui extension. */
    double& editorScale() noexcept { return scale; }

private:
    // The CLAP plug-in interface.
    bool init();
    void destroy();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t* process) noexcept;
    const void* getExtension (const char* id) const noexcept;
    void onMainThreadCallback();

    // params
    bool parameterInfo (uint32_t index, clap_param_info_t* info) const noexcept;
    bool parameterValue (clap_id id, double* value) const noexcept;
    bool valueToText (clap_id id, double value, char* display, uint32_t size) const;
    bool textToValue (clap_id id, const char* display, double* value) const;
    void flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    // state
    bool saveState (const clap_ostream_t* stream);
    bool loadState (const clap_istream_t* stream);

    uint32_t tailSamples() const noexcept;

    /** Audio thread (or a flush outside processing): a host's value reaches
        the engine at once and the parameter on the main thread later. */
    bool acceptsHostValue (const clap_event_param_value_t& event) const noexcept;
    void applyHostValue (const clap_event_param_value_t& event) noexcept;

    /** Main thread: hands the values the host set to the parameters. */
    void deliverHostValues();

    /** Writes the editor's queued changes into the host's events. */
    void sendEditorChanges (const clap_output_events_t* out) noexcept;

    // The processor tells of a change made by the editor (or any other
    // thread but the wrapper's own deliveries).
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    enum class ChangeKind : uint8_t
    {
        value,
        begin,
        end
    };

    struct EditorChange
    {
        ChangeKind kind;
        int index;
        double value; // in the parameter's units
    };

    void queueEditorChange (const EditorChange& change);

    clap_plugin_t plugin {};
    const clap_host_t* clapHost;

    // Host extensions, looked up in init.
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    const clap_host_log_t* hostLog = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_posix_fd_support_t* hostFds = nullptr;

    // JUCE lives as long as any instance; the message thread runs JUCE's
    // loop while no host drives it. Declared before the processor, so both
    // outlive it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<HostEventLoop> eventLoop;

    std::unique_ptr<juce::AudioProcessor> audioProcessor;
    std::array<juce::RangedAudioParameter*, parameters::numParameters> parameterObjects {};
    std::array<std::atomic<float>*, parameters::numParameters> engineValues {};

    // What the host set last, per parameter, for the main thread to deliver.
    std::array<std::atomic<double>, parameters::numParameters> hostValues {};
    std::array<std::atomic<bool>, parameters::numParameters> hostValuePending {};
    std::atomic<bool> callbackRequested { false };

    // The editor's changes on their way to the host: written on the
    // threads that change parameters (behind producerLock), read without a
    // lock by the one thread that sends them.
    static constexpr int editorQueueSize = 512;
    juce::AbstractFifo editorQueue { editorQueueSize };
    std::array<EditorChange, editorQueueSize> editorChanges {};
    std::mutex producerLock;

    juce::MidiBuffer noMidi;
    std::array<float*, 2> channelPointers {};

    double sampleRate = 44100.0;
    uint32_t maxFrames = 0;
    bool active = false;
    std::atomic<bool> processing { false };
    double scale = 1.0;

    struct GuiDeleter
    {
        void operator() (Gui*) const;
    };
    std::unique_ptr<Gui, GuiDeleter> gui;
    friend class Gui;

    JUCE_DECLARE_NON_COPYABLE (Plugin)
};
} // namespace fernwell::clap
