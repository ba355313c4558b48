# SPDX-License-Identifier: AGPL-3.0-or-later
"""A private home for a program a test runs: the plug-in's processor writes
its factory presets under the user's data folder, and no test may touch the
real one. The same folders as tests/support/private_home.sh makes."""

from pathlib import Path


def private_home_environment(home):
    """Makes `home` and the XDG base folders (data, config, cache, state) where
    their defaults lie under it; returns the variables that point a program
    at them."""
    home = Path(home)
    folders = {
        "XDG_DATA_HOME": home / ".local" / "share",
        "XDG_CONFIG_HOME": home / ".config",
        "XDG_CACHE_HOME": home / ".cache",
        "XDG_STATE_HOME": home / ".local" / "state",
    }
    for folder in folders.values():
        folder.mkdir(parents=True, exist_ok=True)
    return {"HOME": str(home), **{name: str(folder) for name, folder in folders.items()}}
