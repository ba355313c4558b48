// SPDX-License-Identifier: AGPL-3.0-or-later
// The binary's one export: the CLAP entry, its plug-in factory and the one
// descriptor it lists.

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include "ClapPlugin.h"

#include <cstring>

namespace
{
// Leads a CLAP host from the binary's entry to a running plug-in. The host asks the entry for a
// factory by its ID, reads the single descriptor from that factory, then passes the descriptor's
// ID back to have an instance made. The tables are constants that outlive the instances pointing
// at them, and a request that doesn't match yields a null pointer.
const char* const features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_REVERB, CLAP_PLUGIN_FEATURE_STEREO, nullptr };

const clap_plugin_descriptor_t descriptor {
    CLAP_VERSION_INIT,
    FERNWELL_CLAP_ID,
    JucePlugin_Name,
    JucePlugin_Manufacturer,
    JucePlugin_ManufacturerWebsite,
    "",
    "",
    JucePlugin_VersionString,
    "A stereo reverb with six voicings",
    const_cast<const char**> (features)
};

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t* {
        return index == 0 ? &descriptor : nullptr;
    },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) -> const clap_plugin_t* {
        // The null tests come first because strcmp and the version check read through these
        // pointers.
        if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0
            || ! clap_version_is_compatible (host->clap_version))
            return nullptr;

        // Nothing here keeps the instance: it belongs to the host until its destroy callback,
        // which ends in Plugin::destroy deleting the object.
        return (new fernwell::clap::Plugin (&descriptor, host))->clapPlugin();
    }
};
} // namespace

extern "C"
{
// Exported as entry.h declares it.
const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* factoryId) -> const void* {
        return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
    }
};
}
