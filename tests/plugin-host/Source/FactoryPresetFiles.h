// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

/** The factory presets as a host's own preset menu offers them.

    "vst3-presets VST3 STATES OUT" loads the VST3, restores each state block
    found in STATES ("<name>.state", the plug-in's own block) as a host
    restores a session, and writes what the VST3 client hands back as the
    preset file "OUT/<name>.vstpreset".

    "check-presets BUNDLE [FOLDER]" loads each preset as a host does (an
    LV2's presets through LV2 hosting, a VST3's preset files from FOLDER)
    into a plug-in whose parameters were first moved away, and checks that
    the plug-in then reports the preset's name and the eight values its
    factory preset file holds. The plug-in writes those files itself when an
    instance is created, so they are the values its own preset loading sets.
*/
int runVst3PresetsCommand (const juce::StringArray& arguments);
int runCheckPresetsCommand (const juce::StringArray& arguments);

} // namespace plughost
