// SPDX-License-Identifier: AGPL-3.0-or-later
// A private home for a process that tests or times the plug-in's code: every
// processor writes its factory presets under the user's data folder, and no
// test may touch the real one. The shell scripts, the Python and the browser
// tests have their own copy of this rule, in the same folder.

#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fernwell::test
{
/** The environment variables that point a process's home at 'home': HOME
    itself and XDG_DATA_HOME at its .local/share, where the presets go. */
inline std::vector<std::pair<std::string, std::string>> privateHomeVariables (const std::filesystem::path& home)
{
    return { { "HOME", home.string() },
             { "XDG_DATA_HOME", (home / ".local" / "share").string() } };
}

/** Makes the data folder under 'home' and points this process's variables
    into it. False when the folder cannot be made. */
inline bool pointHomeAt (const std::filesystem::path& home)
{
    std::error_code error;
    std::filesystem::create_directories (home / ".local" / "share", error);

    if (error)
        return false;

    for (const auto& [name, value] : privateHomeVariables (home))
        ::setenv (name.c_str(), value.c_str(), 1);

    return true;
}

/** A new, empty folder named '<prefix>-XXXXXX' in the system's temporary
    folder, with this process's home pointed at it; empty when it cannot be
    made. The caller removes it when done. */
inline std::filesystem::path makePrivateHome (const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    const std::filesystem::path home (pattern);
    return pointHomeAt (home) ? home : std::filesystem::path();
}
} // namespace fernwell::test
