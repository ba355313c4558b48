// SPDX-License-Identifier: AGPL-3.0-or-later

#include "Lv2TestHost.h"

#include "CountingAllocator.h"
#include "CountingMutexLocks.h"

#include <X11/Xlib.h>
#include <lilv/lilv.h>

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fernwell::test
{
//==============================================================================
UridMap::UridMap()
{
    // Both feature structs keep a pointer to this object, so a UridMap must not move and must
    // outlive every instance and UI that was given its features. The test fixture owns one as a
    // member, and the instances are locals of the test body.
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle self, const char* uri) {
        return static_cast<UridMap*> (self)->map (uri);
    };

    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle self, LV2_URID urid) -> const char* {
        // Uses the same lock as map(), so a lookup cannot meet a list that is half changed by
        // another thread.
        auto& map = *static_cast<UridMap*> (self);
        const std::lock_guard guard (map.lock);
        // URIDs count from 1, so URID n is at uris[n - 1]. Zero, which LV2 reserves, and numbers
        // not yet given out yield null.
        return urid >= 1 && urid <= map.uris.size() ? map.uris[urid - 1].c_str() : nullptr;
    };
}

// Gives a URI the same number on every call. Search and insertion happen under one lock; otherwise
// two threads mapping a new URI at once could give it two numbers.
LV2_URID UridMap::map (const std::string& uri)
{
    const std::lock_guard guard (lock);

    if (const auto it = ids.find (uri); it != ids.end())
        return it->second;

    uris.push_back (uri);
    // Taken after the push, so the first URI gets 1, the second 2, and 0 is never given out.
    const auto urid = (LV2_URID) uris.size();
    ids.emplace (uri, urid);
    return urid;
}

// The host's own way back from number to URI, used by run() to name the properties it received. An
// unknown number gives an empty string instead of an error.
std::string UridMap::unmap (LV2_URID urid) const
{
    const std::lock_guard guard (lock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
}

//==============================================================================
namespace
{
// The port layout JUCE's LV2 wrapper gives a stereo effect without MIDI, as
// its dsp.ttl declares it (checked when the bundle is opened).
enum Port : uint32_t
{
    // The order is the port index: audioIn1 is 0, atomIn is 4, enabledIn is 8. The constructor
    // also counts on the four audio ports being consecutive, as it connects them with audioIn1 +
    // channel.
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,
    atomIn,
    atomOut,
    latencyOut,
    freeWheelingIn,
    enabledIn
};

// Returns the whole file as one string and throws if it cannot be opened, so a wrong bundle path
// ends with the name of the missing file.
std::string readFile (const std::string& path)
{
    std::ifstream in (path);

    if (! in)
        throw std::runtime_error ("cannot read " + path);

    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares the audio and atom ports of the enum with the Turtle text and throws at the first that
// differs. Connecting buffers by a wrong index would hand the plug-in memory of another kind.
void checkPortLayout (const std::string& dspTtl)
{
    const std::pair<Port, const char*> expected[] { { audioIn1, "audio_in_1" }, { audioIn2, "audio_in_2" }, { audioOut1, "audio_out_1" }, { audioOut2, "audio_out_2" }, { atomIn, "in" }, { atomOut, "out" } };

    for (const auto& [index, symbol] : expected)
    {
        // For index 4 this looks for "lv2:index 4 ;", any white space including line breaks, then
        // the symbol "in" with its quotes. The quotes keep "in" from matching a longer symbol that
        // starts the same way.
        const std::regex port ("lv2:index " + std::to_string (index) + " ;\\s*lv2:symbol \"" + symbol + "\"");

        if (! std::regex_search (dspTtl, port))
            throw std::runtime_error ("dsp.ttl does not give port " + std::to_string (index) + " the symbol " + symbol);
    }
}
} // namespace

namespace
{
// Shared by descriptorFor(), which fills it, and the Lv2Ui constructor, which looks up the library
// its instance came from. The key is the bundle path exactly as spelled by the caller.
std::map<std::string, void*>& openedLibraries()
{
    static std::map<std::string, void*> libraries;
    return libraries;
}
} // namespace

// Loads a bundle on first use and answers from a cache afterwards. The reference stays valid
// because the library is never closed; Lv2Instance relies on that up to its destructor.
const LV2_Descriptor& Lv2Instance::descriptorFor (const std::string& bundlePath)
{
    static std::map<std::string, const LV2_Descriptor*> opened;

    if (const auto it = opened.find (bundlePath); it != opened.end())
        return *it->second;

    // Done before the library is loaded, so a bundle with another layout is refused without
    // running any of its code.
    checkPortLayout (readFile (bundlePath + "/dsp.ttl"));

    // Must be a named string: the match below holds iterators into it, and they are read again
    // when the library's path is put together.
    const auto manifest = readFile (bundlePath + "/manifest.ttl");
    std::smatch binary;

    if (! std::regex_search (manifest, binary, std::regex ("lv2:binary <([^>]+)>")))
        throw std::runtime_error ("manifest.ttl names no binary");

    // Kept open for the life of the process, as hosts do.
    auto* library = dlopen ((bundlePath + "/" + binary[1].str()).c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        throw std::runtime_error (std::string ("dlopen: ") + dlerror());

    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    // A missing symbol and a null descriptor both end up as null here, so the one check below
    // covers the two cases.
    const auto* descriptor = entry != nullptr ? entry (0) : nullptr;

    if (descriptor == nullptr)
        throw std::runtime_error ("the library has no lv2_descriptor (0)");

    // Reached only on success: a bundle that failed is not cached, and the next call tries it
    // again from the start.
    opened.emplace (bundlePath, descriptor);
    openedLibraries().emplace (bundlePath, library);
    return *descriptor;
}

//==============================================================================
std::vector<ControlPort> readControlInputPorts (const std::string& bundlePath)
{
    // Declared first so that it is destroyed last: the nodes created below belong to this world
    // and have to be freed before it.
    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    const auto node = [&] (const char* uri) {
        return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (world.get(), uri), lilv_node_free);
    };

    {
        // The slash at the end is needed, as lilv expects a bundle's URI to name a directory. Only
        // this bundle is loaded, so plug-ins installed on the machine do not enter the count
        // below.
        auto* path = lilv_new_file_uri (world.get(), nullptr, (bundlePath + "/").c_str());
        lilv_world_load_bundle (world.get(), path);
        lilv_node_free (path);
    }

    const auto* plugins = lilv_world_get_all_plugins (world.get());

    if (lilv_plugins_size (plugins) != 1)
        throw std::runtime_error ("lilv finds " + std::to_string (lilv_plugins_size (plugins)) + " plug-ins in " + bundlePath);

    const auto* plugin = lilv_plugins_get (plugins, lilv_plugins_begin (plugins));
    const auto inputPort = node (LV2_CORE__InputPort), controlPort = node (LV2_CORE__ControlPort);
    const auto integer = node (LV2_CORE__integer), enumeration = node (LV2_CORE__enumeration), toggled = node (LV2_CORE__toggled);
    const auto designation = node (LV2_CORE__designation), unit = node (LV2_UNITS__unit);

    // Turns an absent node into an empty string, so optional parts of the description need no
    // check of their own.
    const auto text = [] (const LilvNode* n) { return n != nullptr ? std::string (lilv_node_as_string (n)) : std::string(); };
    // Copies the first value's text before the collection that owns it is freed. An empty result
    // means the port has no such property, which is how the constructor tells parameters from
    // designated ports.
    const auto firstValue = [&] (const LilvPort* port, const LilvNode* predicate) {
        auto* values = lilv_port_get_value (plugin, port, predicate);
        const auto result = values != nullptr && lilv_nodes_size (values) > 0 ? text (lilv_nodes_get_first (values)) : std::string();
        lilv_nodes_free (values);
        return result;
    };

    std::vector<ControlPort> ports;

    for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);

        // Leaves out audio and atom ports as well as control outputs such as the latency. The
        // index stored below is still the one among all ports, as connect_port needs it.
        if (! lilv_port_is_a (plugin, port, inputPort.get()) || ! lilv_port_is_a (plugin, port, controlPort.get()))
            continue;

        ControlPort result;
        result.index = index;
        result.symbol = text (lilv_port_get_symbol (plugin, port));

        // lilv hands over the name as a new node for the caller to free, whereas the symbol above
        // still belongs to the port.
        auto* name = lilv_port_get_name (plugin, port);
        result.name = text (name);
        lilv_node_free (name);

        // These start as null because lilv leaves out what the description does not give; the
        // nodes it does create are the caller's to free.
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
        const auto number = [] (const LilvNode* n) {
            // A value that is absent, or that lilv does not class as a float, becomes NaN. NaN
            // equals nothing, so it cannot be mistaken for a real default or limit of 0.
            return n != nullptr && lilv_node_is_float (n) ? lilv_node_as_float (n) : std::numeric_limits<float>::quiet_NaN();
        };
        result.defaultValue = number (defaultValue);
        result.minimum = number (minimum);
        result.maximum = number (maximum);
        lilv_node_free (defaultValue);
        lilv_node_free (minimum);
        lilv_node_free (maximum);

        result.isInteger = lilv_port_has_property (plugin, port, integer.get());
        result.isEnumeration = lilv_port_has_property (plugin, port, enumeration.get());
        result.isToggled = lilv_port_has_property (plugin, port, toggled.get());
        result.designation = firstValue (port, designation.get());
        result.unit = firstValue (port, unit.get());

        if (auto* points = lilv_port_get_scale_points (plugin, port))
        {
            LILV_FOREACH (scale_points, i, points)
            {
                const auto* point = lilv_scale_points_get (points, i);
                result.scalePoints.emplace_back (text (lilv_scale_point_get_label (point)),
                                                 number (lilv_scale_point_get_value (point)));
            }

            lilv_scale_points_free (points);
            // Sorted by value, so the result does not depend on the order in which lilv returns
            // the points.
            std::sort (result.scalePoints.begin(), result.scalePoints.end(),
                       [] (const auto& a, const auto& b) { return a.second < b.second; });
        }

        ports.push_back (std::move (result));
    }

    return ports;
}

//==============================================================================
Lv2Instance::Lv2Instance (const std::string& bundlePathIn, UridMap& uridMap)
    : urids (uridMap),
      bundlePath (bundlePathIn),
      descriptor (descriptorFor (bundlePath)),
      uri (descriptor.URI),
      audio (4, std::vector<float> (maxBlockLength, 0.0f))
{
    // The options below hold the addresses of these two locals, which therefore have to live until
    // instantiate returns.
    const int32_t blockLength = (int32_t) maxBlockLength;
    const int32_t sequenceSize = (int32_t) sequenceCapacity;
    const auto intType = urids.map (LV2_ATOM__Int);

    // The entry of zeros ends the list: an options array carries no length.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };

    const LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Ends with null for the same reason, as the plug-in walks the array until it meets one.
    const LV2_Feature* features[] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    handle = descriptor.instantiate (&descriptor, 48000.0, bundlePath.c_str(), features);

    if (handle == nullptr)
        throw std::runtime_error ("instantiate failed");

    // Without extension_data, or when it returns null, the plug-in has no state interface, and
    // save() and restore() throw.
    if (descriptor.extension_data != nullptr)
        stateInterface = static_cast<const LV2_State_Interface*> (descriptor.extension_data (LV2_STATE__interface));

    // Channels 0 and 1 are the inputs that run() fills with noise, 2 and 3 the outputs. The
    // plug-in keeps these addresses, so the vectors must not be resized later.
    for (uint32_t channel = 0; channel < 4; ++channel)
        descriptor.connect_port (handle, audioIn1 + channel, audio[channel].data());

    descriptor.connect_port (handle, atomIn, inputSequence);
    descriptor.connect_port (handle, atomOut, outputSequence);
    descriptor.connect_port (handle, latencyOut, &latency);
    descriptor.connect_port (handle, freeWheelingIn, &freeWheeling);
    descriptor.connect_port (handle, enabledIn, &enabled);

    // The parameters' ports; the designated ones (free-wheeling, enabled) are the host's own above.
    for (const auto& port : readControlInputPorts (bundlePath))
        if (port.designation.empty())
            parameterPorts.push_back (port);

    // Allocated once, when the number of ports is known, because the plug-in gets the address of
    // each element. A container that grew in the loop below could move values already connected.
    parameterPortValues = std::make_unique<float[]> (parameterPorts.size());

    for (size_t i = 0; i < parameterPorts.size(); ++i)
    {
        parameterPortValues[i] = parameterPorts[i].defaultValue;
        descriptor.connect_port (handle, parameterPorts[i].index, &parameterPortValues[i]);
    }

    // Comes after every port is connected. LV2 lets a plug-in leave activate and deactivate null,
    // hence the checks here and in the destructor.
    if (descriptor.activate != nullptr)
        descriptor.activate (handle);
}

// Undoes the constructor in reverse: deactivate first, then cleanup, after which the handle is
// dead. The library stays loaded for other instances.
Lv2Instance::~Lv2Instance()
{
    if (descriptor.deactivate != nullptr)
        descriptor.deactivate (handle);

    descriptor.cleanup (handle);
}

// Knows only the parameters' ports. A designated port, such as the one for free-wheeling, throws
// like an unknown symbol.
uint32_t Lv2Instance::portIndex (const std::string& symbol) const
{
    for (const auto& port : parameterPorts)
        if (port.symbol == symbol)
            return port.index;

    throw std::runtime_error ("the description gives no control port \"" + symbol + "\"");
}

// Writes into the float connected to the port, so the plug-in can see the value from the next
// run() on.
void Lv2Instance::setControl (const std::string& symbol, float value)
{
    for (size_t i = 0; i < parameterPorts.size(); ++i)
        if (parameterPorts[i].symbol == symbol)
            return (void) (parameterPortValues[i] = value);

    throw std::runtime_error ("the description gives no control port \"" + symbol + "\"");
}

// Reads the host's side of the port: the default, or what setControl() wrote last.
float Lv2Instance::control (const std::string& symbol) const
{
    for (size_t i = 0; i < parameterPorts.size(); ++i)
        if (parameterPorts[i].symbol == symbol)
            return parameterPortValues[i];

    throw std::runtime_error ("the description gives no control port \"" + symbol + "\"");
}

//==============================================================================
void Lv2Instance::sendGet (std::optional<std::string> property, std::optional<std::string> subject)
{
    // Ample room: a patch:Get with both properties takes 64 bytes, 16 for the object's header and
    // body, and 24 for each property including its padding.
    std::vector<uint8_t> buffer (256);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    lv2_atom_forge_set_buffer (&forge, buffer.data(), buffer.size());

    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Get));

    if (subject)
    {
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__subject));
        lv2_atom_forge_urid (&forge, urids.map (*subject));
    }

    // Without a property the message asks for all parameters, so the key has to be left out, not
    // sent with an empty value.
    if (property)
    {
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (*property));
    }

    lv2_atom_forge_pop (&forge, &frame);
    // Cuts the buffer to the atom's header plus body, 64 bytes in the full case, because run()
    // copies the vector's whole size into the sequence.
    buffer.resize (lv2_atom_total_size (reinterpret_cast<const LV2_Atom*> (buffer.data())));
    // Only queued: the plug-in gets it in the next run(), in the order of the calls. A set
    // followed by a get of the same parameter thus arrives in that order.
    pendingMessages.push_back (std::move (buffer));
}

// Queues a patch:Set in the same way as sendGet(). The value is a float atom, the same form run()
// demands of the messages it receives.
void Lv2Instance::sendSet (const std::string& property, float value)
{
    std::vector<uint8_t> buffer (256);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    lv2_atom_forge_set_buffer (&forge, buffer.data(), buffer.size());

    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Set));
    lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
    lv2_atom_forge_urid (&forge, urids.map (property));
    lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
    lv2_atom_forge_float (&forge, value);
    lv2_atom_forge_pop (&forge, &frame);

    buffer.resize (lv2_atom_total_size (reinterpret_cast<const LV2_Atom*> (buffer.data())));
    pendingMessages.push_back (std::move (buffer));
}

// Plays one block: builds the input sequence, offers an empty output, runs the plug-in under the
// counters and then sorts what it sent. The frames must not exceed maxBlockLength, the length of
// the audio buffers.
RunOutput Lv2Instance::run (uint32_t frames)
{
    // The input: the messages given since the last run, all at frame 0.
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    lv2_atom_forge_set_buffer (&forge, inputSequence, sizeof (inputSequence));
    LV2_Atom_Forge_Frame sequenceFrame;
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

    for (const auto& message : pendingMessages)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        // Each message is a complete atom with its header, so it follows its time stamp as it is;
        // the forge adds padding up to the next multiple of 8 bytes.
        lv2_atom_forge_write (&forge, message.data(), (uint32_t) message.size());
    }

    lv2_atom_forge_pop (&forge, &sequenceFrame);
    // Each message is delivered once; the next run starts with an empty sequence unless more are
    // queued.
    pendingMessages.clear();

    // The output: as the atom extension asks, a chunk as large as the room given.
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputSequence);
    // Clears the last run's events, which could otherwise be read again as new ones.
    std::memset (outputSequence, 0, sizeof (outputSequence));
    output->atom.type = urids.map (LV2_ATOM__Chunk);
    // An atom's size leaves out its own header of 8 bytes: a capacity of 200 is offered as 192.
    output->atom.size = outputCapacity - (uint32_t) sizeof (LV2_Atom);

    // Quiet noise, so that the whole signal path runs.
    for (uint32_t channel = 0; channel < 2; ++channel)
        for (uint32_t i = 0; i < frames; ++i)
        {
            noiseState = noiseState * 1664525u + 1013904223u;
            // With a 32-bit state, the upper 24 bits divided by 2^24 give 0 to just below 1, so
            // the samples lie from -0.05 to just below 0.05. The state carries on from run to run.
            audio[channel][i] = 0.1f * ((float) (noiseState >> 8) / (float) (1u << 24) - 0.5f);
        }

    RunOutput result;

    {
        // The counters live only in this block, around the plug-in's run. The mapping, forging and
        // result lists of the host itself allocate and must stay outside.
        AllocationCounter counter;
        MutexLockCounter locks;
        descriptor.run (handle, frames);
        result.allocations = counter.count();
        result.mutexLocks = locks.count();
    }

    result.sequenceBytes = (uint32_t) sizeof (LV2_Atom) + output->atom.size;
    result.sequenceFitsCapacity = result.sequenceBytes <= outputCapacity;

    // An output still marked as a chunk, or one that claims more than its room, is not walked,
    // since the loop would read bytes that are no events. The result then has no values, and
    // sequenceFitsCapacity tells the second case apart.
    if (output->atom.type != urids.map (LV2_ATOM__Sequence) || ! result.sequenceFitsCapacity)
        return result;

    const auto setType = urids.map (LV2_PATCH__Set);
    const auto objectType = urids.map (LV2_ATOM__Object);
    const auto uridType = urids.map (LV2_ATOM__URID);
    const auto floatType = urids.map (LV2_ATOM__Float);

    LV2_ATOM_SEQUENCE_FOREACH (output, event)
    {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        // The atom's type has to be tested first: otype exists only in an object, and the body may
        // be of any type.
        if (event->body.type != objectType || object->body.otype != setType)
        {
            ++result.otherEvents;
            continue;
        }

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // Leaves a pointer null if its key is absent. The 0 at the end closes the variable
        // argument list.
        lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);

        // The null tests come before the types they protect. A patch:Set that fails here is
        // counted and not added to the values, so tests can demand a count of 0.
        if (property == nullptr || property->type != uridType || value == nullptr
            || value->type != floatType || value->size != sizeof (float))
        {
            ++result.malformed;
            continue;
        }

        result.values.push_back ({ urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body),
                                   reinterpret_cast<const LV2_Atom_Float*> (value)->body });
    }

    return result;
}

//==============================================================================
SavedState Lv2Instance::save()
{
    SavedState state;

    if (stateInterface == nullptr)
        throw std::runtime_error ("the plug-in has no state interface");

    // Captures nothing, as it has to convert to a plain C function pointer; the target arrives
    // through the handle instead.
    const auto store = [] (LV2_State_Handle target, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags) {
        const auto* bytes = static_cast<const uint8_t*> (value);
        // Copies the bytes, so the saved state does not depend on the plug-in's memory. A key
        // stored twice keeps the later value.
        static_cast<SavedState*> (target)->properties[key] = { std::vector<uint8_t> (bytes, bytes + size), type, flags };
        return LV2_STATE_SUCCESS;
    };

    stateInterface->save (handle, store, &state, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    return state;
}

// The keys are URIDs, so a state makes sense only to an instance that shares the UridMap of the
// one that saved it.
bool Lv2Instance::restore (const SavedState& state)
{
    if (stateInterface == nullptr)
        throw std::runtime_error ("the plug-in has no state interface");

    const auto retrieve = [] (LV2_State_Handle source, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        const auto& properties = static_cast<const SavedState*> (source)->properties;
        const auto it = properties.find (key);

        if (it == properties.end())
            return nullptr;

        *size = it->second.value.size();
        *type = it->second.type;
        *flags = it->second.flags;
        // Points into the SavedState without a copy, which holds because the state outlives the
        // restore call below.
        return it->second.value.data();
    };

    // The cast only fits the handle's type: the callback reads through a const reference. Any
    // status other than success becomes false.
    return stateInterface->restore (handle, retrieve, const_cast<SavedState*> (&state), 0, nullptr) == LV2_STATE_SUCCESS;
}
} // namespace fernwell::test

namespace fernwell::test
{
//==============================================================================
Lv2Ui::Lv2Ui (Lv2Instance& instance, UridMap& uridMap)
{
    // The UI lives in the same binary as the plug-in, and the library is already open because an
    // Lv2Instance had to be built first.
    const auto it = openedLibraries().find (instance.bundle());

    if (it == openedLibraries().end())
        throw std::runtime_error ("the instance's library is not open");

    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (it->second, "lv2ui_descriptor"));
    descriptor = entry != nullptr ? entry (0) : nullptr;

    if (descriptor == nullptr)
        throw std::runtime_error ("the library has no lv2ui_descriptor (0)");

    auto* x = XOpenDisplay (nullptr);

    if (x == nullptr)
        throw std::runtime_error ("no X display (DISPLAY is \"" + std::string (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "") + "\")");

    display = x;
    // An X error is not fatal, as in toolkit hosts: Xlib's own handler ends the
    // process on the first one, and the plug-in's window raises one (BadAtom in
    // ChangeProperty) as the guest of a plain Xlib window.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    parent = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, 800, 600, 0, 0, 0);
    XMapWindow (x, parent);
    // Sends the buffered requests to the server now; they could otherwise wait in this connection
    // while the UI looks for its parent window through another.
    XFlush (x);

    // The UI may report touches long after this constructor, so the feature is a member and the
    // Lv2Ui must stay at its address.
    touchFeature.handle = this;
    touchFeature.touch = [] (LV2UI_Feature_Handle self, uint32_t port, bool grabbed) {
        static_cast<Lv2Ui*> (self)->touches.push_back ({ port, grabbed });
    };

    const LV2_Options_Option noOptions[] { { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    const LV2_Feature mapFeature { LV2_URID__map, &uridMap.mapFeature };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &uridMap.unmapFeature };
    // Hands the UI the plug-in's own handle, so the instance has to outlive this object.
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance.instanceHandle() };
    // The window's ID is itself the pointer's value, not something the pointer leads to.
    const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature touch { LV2_UI__touch, &touchFeature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (noOptions) };
    const LV2_Feature* features[] { &mapFeature, &unmapFeature, &instanceFeature, &parentFeature,
                                    &idleFeature, &touch, &optionsFeature, nullptr };

    const auto write = [] (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        // Format 0 means a plain float for a control port. Anything else is recorded with its size
        // and format but NaN as value, and the buffer is not read as a float.
        const auto value = size == sizeof (float) && format == 0 ? *static_cast<const float*> (buffer)
                                                                 : std::numeric_limits<float>::quiet_NaN();
        static_cast<Lv2Ui*> (self)->writes.push_back ({ port, size, format, value });
    };

    LV2UI_Widget widget = nullptr;
    // The controller passed here is this object, which comes back as self in the write callback.
    handle = descriptor->instantiate (descriptor, instance.pluginUri().c_str(), instance.bundle().c_str(),
                                      write, this, &widget, features);

    if (handle == nullptr)
        throw std::runtime_error ("the UI's instantiate failed");

    if (descriptor->extension_data != nullptr)
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
}

Lv2Ui::~Lv2Ui()
{
    // The UI goes first, while the parent window it was given and the display still exist; then
    // the window, then the connection.
    if (handle != nullptr)
        descriptor->cleanup (handle);

    if (display != nullptr)
    {
        XDestroyWindow (static_cast<Display*> (display), parent);
        XCloseDisplay (static_cast<Display*> (display));
    }
}

// Gives the UI one turn of its idle work. This host has no timer of its own, so a test calls it as
// often as the UI needs.
void Lv2Ui::idle()
{
    if (idleInterface == nullptr)
        throw std::runtime_error ("the UI has no idle interface");

    idleInterface->idle (handle);
}
} // namespace fernwell::test
