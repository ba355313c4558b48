# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by the shell scripts of the tests and benchmarks. The plug-in writes
# its factory presets under the user's data folder, and hosts, toolkits and
# the web view keep settings and caches in the others: a test points them all
# into a folder of its own, so that nothing reaches the real home.

# use_private_home <folder>: HOME is <folder>, and the XDG base folders (data,
# config, cache, state) lie where their defaults would under it, all made.
use_private_home()
{
    export HOME="$1"
    export XDG_DATA_HOME="$HOME/.local/share"
    export XDG_CONFIG_HOME="$HOME/.config"
    export XDG_CACHE_HOME="$HOME/.cache"
    export XDG_STATE_HOME="$HOME/.local/state"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
}
