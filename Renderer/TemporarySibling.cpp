// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TemporarySibling.h"

#include "Interrupt.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace fernwell::render
{
namespace
{
juce::String temporaryPrefix (const juce::File& target) { return "." + target.getFileName() + ".part-"; }

/** Removes the temporary files of this target that a process which has
    since ended left behind (killed outright, or the machine went down): each
    names its writer's process ID after the prefix. A living writer's file,
    which may be another renderer at work on the same output, stays. */
void removeStaleTemporaryFiles (const juce::File& target)
{
    const auto prefix = temporaryPrefix (target);

    for (const auto& file : target.getParentDirectory().findChildFiles (juce::File::findFiles, false, prefix + "*"))
    {
        const auto rest = file.getFileName().substring (prefix.length());
        const auto digits = rest.initialSectionContainingOnly ("0123456789");

        if (digits.isEmpty() || digits.length() > 9)
            continue;

        const auto pid = (pid_t) digits.getIntValue();

        if (pid == ::getpid() || (::kill (pid, 0) != 0 && errno == ESRCH))
            file.deleteFile();
    }
}

juce::File freshTemporaryFor (const juce::File& target)
{
    removeStaleTemporaryFiles (target);
    return target.getSiblingFile (temporaryPrefix (target) + juce::String ((int) ::getpid())).getNonexistentSibling (false);
}
} // namespace

TemporarySibling::TemporarySibling (const juce::File& targetFile)
    : target (targetFile),
      temporary (freshTemporaryFor (targetFile))
{
    setPendingTemporaryFile (temporary);
}

TemporarySibling::~TemporarySibling()
{
    // Removed before it is forgotten, so that a second signal in between
    // still finds it.
    if (! committed)
        temporary.deleteFile();

    setPendingTemporaryFile ({});
}

MaybeProblem TemporarySibling::commit()
{
    // rename() replaces the target in one step, so a reader never sees a
    // missing or half-written OUTPUT; File::moveFileTo deletes first.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return failureProblem ("cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    committed = true;
    setPendingTemporaryFile ({});
    return {};
}
} // namespace fernwell::render
