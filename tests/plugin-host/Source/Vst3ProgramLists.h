// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

class CheckReport;

/** The program lists a VST3 host reads from the edit controller's IUnitInfo,
    seen through the VST3 SDK's own hosting classes. JUCE's VST3 hosting
    reads a program list only through a program-change parameter, so it never
    shows a list that no parameter selects; a host that asks IUnitInfo does.

    Fails on a listed program without a name, on a list without programs or
    without a program-change parameter of its size, and on a unit that names
    a list the controller does not announce.
*/
void checkVst3ProgramLists (const juce::File& bundle, CheckReport& report);

} // namespace plughost
