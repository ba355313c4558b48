// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TemporarySibling.h"

#include "Interrupt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace fernwell::render
{
TemporarySibling::TemporarySibling (const juce::File& targetFile)
    : target (targetFile),
      temporary (targetFile.getSiblingFile ("." + targetFile.getFileName() + ".part-" + juce::String ((int) ::getpid()))
                     .getNonexistentSibling (false))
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
