// SPDX-License-Identifier: AGPL-3.0-or-later
// A private home for a program a test starts (the browser): its profile, settings and caches never
// reach the real home. The same folders as ../private_home.sh makes.

import fs from "node:fs";
import path from "node:path";

// Makes `home` and the XDG base folders (data, config, cache, state) where their defaults lie under
// it; returns the variables that point a program at them.
export function privateHomeEnvironment(home) {
    const folders = {
        XDG_DATA_HOME: path.join(home, ".local", "share"),
        XDG_CONFIG_HOME: path.join(home, ".config"),
        XDG_CACHE_HOME: path.join(home, ".cache"),
        XDG_STATE_HOME: path.join(home, ".local", "state"),
    };
    for (const folder of Object.values(folders))
        fs.mkdirSync(folder, { recursive: true });
    return { HOME: home, ...folders };
}
