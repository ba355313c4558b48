// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PresetManager.h"

#include <vector>

/** The 24 factory presets in table order, built anew for each call. The
    processor writes them as files; the build turns the same entries into the
    presets that hosts list in their own preset menus. */
std::vector<BrisquelPresetManager::FactoryPresetDef> createFactoryPresetTable();
