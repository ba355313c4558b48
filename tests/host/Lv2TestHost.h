// SPDX-License-Identifier: AGPL-3.0-or-later
// A bare LV2 host for the built bundle: it opens the bundle's library itself,
// grants the features JUCE's LV2 wrapper asks for and drives the plug-in's
// atom ports directly, so that a test can send any message it likes and sees
// every message the plug-in writes, byte for byte, as a DAW would receive it.
// (lilv's own host tools grant too few features for a JUCE plug-in, and
// JUCE's hosting keeps the messages to itself.)

#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fernwell::test
{
/** The host's URI map, shared by every instance it makes. */
class UridMap
{
public:
    UridMap();

    LV2_URID map (const std::string& uri);
    std::string unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    mutable std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

/** One patch:Set the plug-in wrote: the property's URI and its value. */
struct ValueMessage
{
    std::string property;
    float value = 0.0f;
};

/** A control input port as lilv reads it from the bundle's description. */
struct ControlPort
{
    uint32_t index = 0;
    std::string symbol, name;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    bool isInteger = false, isEnumeration = false, isToggled = false;
    std::string designation;                                // an IRI, or empty
    std::string unit;                                       // an IRI, or empty
    std::vector<std::pair<std::string, float>> scalePoints; // label and value, in value order
};

/** The plug-in's control input ports, in index order, read with lilv (as a
    host reads them) from the bundle's description. */
std::vector<ControlPort> readControlInputPorts (const std::string& bundlePath);

/** What one run() wrote to the plug-in's atom output. */
struct RunOutput
{
    std::vector<ValueMessage> values;
    int otherEvents = 0;
    // patch:Set objects without a URID property or a float value: what a
    // write cut short by a full buffer would leave.
    int malformed = 0;
    bool sequenceFitsCapacity = true;
    uint32_t sequenceBytes = 0; // the sequence atom's size, its header included
    long allocations = 0;       // heap allocations inside the plug-in's run()
    long mutexLocks = 0;        // blocking mutex locks inside the plug-in's run()
};

/** The plug-in's state as the host saved it through the state interface. */
struct SavedState
{
    struct Property
    {
        std::vector<uint8_t> value;
        uint32_t type = 0;
        uint32_t flags = 0;
    };

    std::map<LV2_URID, Property> properties;
};

/** One instance of the bundle's plug-in, stereo, at 48 kHz. */
class Lv2Instance
{
public:
    static constexpr uint32_t maxBlockLength = 512;
    static constexpr uint32_t sequenceCapacity = 8192;

    Lv2Instance (const std::string& bundlePath, UridMap& uridMap);
    ~Lv2Instance();

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    const std::string& pluginUri() const noexcept { return uri; }
    std::string parameterUri (const std::string& id) const { return uri + ":" + id; }

    // Messages for the next run, in the order given.
    void sendGet (std::optional<std::string> property, std::optional<std::string> subject = std::nullopt);
    void sendSet (const std::string& property, float value);

    /** The room the next runs' output sequence gets, in bytes (sequence header included). */
    void setOutputCapacity (uint32_t bytes) noexcept { outputCapacity = bytes; }

    RunOutput run (uint32_t frames = 256);

    /** The control input ports the description gives, connected to values of
        the host's own that start at each port's default (the latency output,
        free-wheeling and enabled ports aside). */
    const std::vector<ControlPort>& controlPorts() const noexcept { return parameterPorts; }
    void setControl (const std::string& symbol, float value);
    float control (const std::string& symbol) const;
    uint32_t portIndex (const std::string& symbol) const;

    LV2_Handle instanceHandle() const noexcept { return handle; }
    const std::string& bundle() const noexcept { return bundlePath; }

    SavedState save();
    bool restore (const SavedState& state);

private:
    static const LV2_Descriptor& descriptorFor (const std::string& bundlePath);

    UridMap& urids;
    std::string bundlePath;
    const LV2_Descriptor& descriptor;
    std::string uri;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* stateInterface = nullptr;

    std::vector<std::vector<uint8_t>> pendingMessages;
    uint32_t outputCapacity = sequenceCapacity;

    std::vector<std::vector<float>> audio;
    alignas (8) uint8_t inputSequence[sequenceCapacity] {};
    alignas (8) uint8_t outputSequence[sequenceCapacity] {};
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::vector<ControlPort> parameterPorts;
    std::unique_ptr<float[]> parameterPortValues;
    uint32_t noiseState = 12345;
};

/** The bundle's UI for an instance, in an X window of its own as its parent
    (the display is $DISPLAY), with what it writes to the host's ports and
    its touch gestures recorded. */
class Lv2Ui
{
public:
    struct Write
    {
        uint32_t port = 0, size = 0, format = 0;
        float value = 0.0f;
    };

    struct Touch
    {
        uint32_t port = 0;
        bool grabbed = false;
    };

    Lv2Ui (Lv2Instance& instance, UridMap& uridMap);
    ~Lv2Ui();

    Lv2Ui (const Lv2Ui&) = delete;
    Lv2Ui& operator= (const Lv2Ui&) = delete;

    /** The host's idle call, as hosts make it many times a second. */
    void idle();

    std::vector<Write> writes;
    std::vector<Touch> touches;

private:
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    void* display = nullptr;
    unsigned long parent = 0;
    LV2UI_Touch touchFeature {};
};
} // namespace fernwell::test
