// SPDX-License-Identifier: AGPL-3.0-or-later

#include "Lv2TestHost.h"

#include "CountingAllocator.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>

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
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle self, const char* uri) {
        return static_cast<UridMap*> (self)->map (uri);
    };

    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle self, LV2_URID urid) -> const char* {
        auto& map = *static_cast<UridMap*> (self);
        const std::lock_guard guard (map.lock);
        return urid >= 1 && urid <= map.uris.size() ? map.uris[urid - 1].c_str() : nullptr;
    };
}

LV2_URID UridMap::map (const std::string& uri)
{
    const std::lock_guard guard (lock);

    if (const auto it = ids.find (uri); it != ids.end())
        return it->second;

    uris.push_back (uri);
    const auto urid = (LV2_URID) uris.size();
    ids.emplace (uri, urid);
    return urid;
}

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

std::string readFile (const std::string& path)
{
    std::ifstream in (path);

    if (! in)
        throw std::runtime_error ("cannot read " + path);

    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void checkPortLayout (const std::string& dspTtl)
{
    const std::pair<Port, const char*> expected[] { { audioIn1, "audio_in_1" }, { audioIn2, "audio_in_2" }, { audioOut1, "audio_out_1" }, { audioOut2, "audio_out_2" }, { atomIn, "in" }, { atomOut, "out" } };

    for (const auto& [index, symbol] : expected)
    {
        const std::regex port ("lv2:index " + std::to_string (index) + " ;\\s*lv2:symbol \"" + symbol + "\"");

        if (! std::regex_search (dspTtl, port))
            throw std::runtime_error ("dsp.ttl does not give port " + std::to_string (index) + " the symbol " + symbol);
    }
}
} // namespace

const LV2_Descriptor& Lv2Instance::descriptorFor (const std::string& bundlePath)
{
    static std::map<std::string, const LV2_Descriptor*> opened;

    if (const auto it = opened.find (bundlePath); it != opened.end())
        return *it->second;

    checkPortLayout (readFile (bundlePath + "/dsp.ttl"));

    const auto manifest = readFile (bundlePath + "/manifest.ttl");
    std::smatch binary;

    if (! std::regex_search (manifest, binary, std::regex ("lv2:binary <([^>]+)>")))
        throw std::runtime_error ("manifest.ttl names no binary");

    // Kept open for the life of the process, as hosts do.
    auto* library = dlopen ((bundlePath + "/" + binary[1].str()).c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        throw std::runtime_error (std::string ("dlopen: ") + dlerror());

    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    const auto* descriptor = entry != nullptr ? entry (0) : nullptr;

    if (descriptor == nullptr)
        throw std::runtime_error ("the library has no lv2_descriptor (0)");

    opened.emplace (bundlePath, descriptor);
    return *descriptor;
}

Lv2Instance::Lv2Instance (const std::string& bundlePath, UridMap& uridMap)
    : urids (uridMap),
      descriptor (descriptorFor (bundlePath)),
      uri (descriptor.URI),
      audio (4, std::vector<float> (maxBlockLength, 0.0f))
{
    const int32_t blockLength = (int32_t) maxBlockLength;
    const int32_t sequenceSize = (int32_t) sequenceCapacity;
    const auto intType = urids.map (LV2_ATOM__Int);

    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };

    const LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    handle = descriptor.instantiate (&descriptor, 48000.0, bundlePath.c_str(), features);

    if (handle == nullptr)
        throw std::runtime_error ("instantiate failed");

    if (descriptor.extension_data != nullptr)
        stateInterface = static_cast<const LV2_State_Interface*> (descriptor.extension_data (LV2_STATE__interface));

    for (uint32_t channel = 0; channel < 4; ++channel)
        descriptor.connect_port (handle, audioIn1 + channel, audio[channel].data());

    descriptor.connect_port (handle, atomIn, inputSequence);
    descriptor.connect_port (handle, atomOut, outputSequence);
    descriptor.connect_port (handle, latencyOut, &latency);
    descriptor.connect_port (handle, freeWheelingIn, &freeWheeling);
    descriptor.connect_port (handle, enabledIn, &enabled);

    if (descriptor.activate != nullptr)
        descriptor.activate (handle);
}

Lv2Instance::~Lv2Instance()
{
    if (descriptor.deactivate != nullptr)
        descriptor.deactivate (handle);

    descriptor.cleanup (handle);
}

//==============================================================================
void Lv2Instance::sendGet (std::optional<std::string> property, std::optional<std::string> subject)
{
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

    if (property)
    {
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (*property));
    }

    lv2_atom_forge_pop (&forge, &frame);
    buffer.resize (lv2_atom_total_size (reinterpret_cast<const LV2_Atom*> (buffer.data())));
    pendingMessages.push_back (std::move (buffer));
}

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
        lv2_atom_forge_write (&forge, message.data(), (uint32_t) message.size());
    }

    lv2_atom_forge_pop (&forge, &sequenceFrame);
    pendingMessages.clear();

    // The output: as the atom extension asks, a chunk as large as the room given.
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputSequence);
    std::memset (outputSequence, 0, sizeof (outputSequence));
    output->atom.type = urids.map (LV2_ATOM__Chunk);
    output->atom.size = outputCapacity - (uint32_t) sizeof (LV2_Atom);

    // Quiet noise, so that the whole signal path runs.
    for (uint32_t channel = 0; channel < 2; ++channel)
        for (uint32_t i = 0; i < frames; ++i)
        {
            noiseState = noiseState * 1664525u + 1013904223u;
            audio[channel][i] = 0.1f * ((float) (noiseState >> 8) / (float) (1u << 24) - 0.5f);
        }

    RunOutput result;

    {
        AllocationCounter counter;
        descriptor.run (handle, frames);
        result.allocations = counter.count();
    }

    result.sequenceBytes = (uint32_t) sizeof (LV2_Atom) + output->atom.size;
    result.sequenceFitsCapacity = result.sequenceBytes <= outputCapacity;

    if (output->atom.type != urids.map (LV2_ATOM__Sequence) || ! result.sequenceFitsCapacity)
        return result;

    const auto setType = urids.map (LV2_PATCH__Set);
    const auto objectType = urids.map (LV2_ATOM__Object);
    const auto uridType = urids.map (LV2_ATOM__URID);
    const auto floatType = urids.map (LV2_ATOM__Float);

    LV2_ATOM_SEQUENCE_FOREACH (output, event)
    {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (event->body.type != objectType || object->body.otype != setType)
        {
            ++result.otherEvents;
            continue;
        }

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);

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

    const auto store = [] (LV2_State_Handle target, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags) {
        const auto* bytes = static_cast<const uint8_t*> (value);
        static_cast<SavedState*> (target)->properties[key] = { std::vector<uint8_t> (bytes, bytes + size), type, flags };
        return LV2_STATE_SUCCESS;
    };

    stateInterface->save (handle, store, &state, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    return state;
}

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
        return it->second.value.data();
    };

    return stateInterface->restore (handle, retrieve, const_cast<SavedState*> (&state), 0, nullptr) == LV2_STATE_SUCCESS;
}
} // namespace fernwell::test
