// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RenderJobs.h"

#include <filesystem>
#include <unistd.h>

namespace fernwell::render
{
namespace
{
juce::File resolve (const juce::File& workingDirectory, const juce::String& path)
{
    // getChildFile() returns an absolute path as it stands, so only relative names are taken from
    // workingDirectory.
    return workingDirectory.getChildFile (path);
}

MaybeProblem checkInput (const juce::File& input)
{
    // Tested before existence, because existsAsFile() is also false for a folder and would lead to
    // the wrong message.
    if (input.isDirectory())
        return failureProblem ("input " + input.getFullPathName() + " is a folder, not an audio file");

    if (! input.existsAsFile())
        return failureProblem ("input " + input.getFullPathName() + " does not exist");

    return {};
}

MaybeProblem checkWritableFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return failureProblem ("output folder " + folder.getFullPathName() + " does not exist");

    // Creating a file in a folder needs both write and search permission on it, hence the two
    // flags.
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return failureProblem ("output folder " + folder.getFullPathName() + " is not writable");

    return {};
}

std::variant<OutputFormat, Problem> formatFor (const juce::File& output)
{
    if (const auto format = outputFormatFor (output))
        return *format;

    return usageProblem ("cannot tell the output format from \"" + output.getFileName()
                         + "\"; end OUTPUT in .wav, .aif, .aiff or .flac");
}
} // namespace

bool isSameFile (const juce::File& a, const juce::File& b)
{
    const std::filesystem::path pathA (a.getFullPathName().toStdString()), pathB (b.getFullPathName().toStdString());
    std::error_code error;

    // When both exist, the file system decides, so two hard links to one file count as the same
    // even though their paths differ.
    if (std::filesystem::exists (pathA, error) && std::filesystem::exists (pathB, error))
        return std::filesystem::equivalent (pathA, pathB, error);

    // An output often does not exist yet. weakly_canonical() resolves the part of the path that
    // does and tidies the rest, so the two names can still be compared.
    const auto canonicalA = std::filesystem::weakly_canonical (pathA, error);
    const auto canonicalB = std::filesystem::weakly_canonical (pathB, error);
    return ! error && canonicalA == canonicalB;
}

// Checks run from names to disk: inputs and formats, then clashes between jobs, and only then is
// the batch folder created. A refusal in the earlier steps therefore leaves the disk untouched.
std::variant<std::vector<RenderJob>, Problem> planJobs (const Options& options, const juce::File& workingDirectory)
{
    std::vector<RenderJob> jobs;

    for (const auto& name : options.inputs)
    {
        RenderJob job;
        job.input = resolve (workingDirectory, name);
        // A batch keeps only the file name of each input, so a/x.wav and b/x.wav both map to x.wav
        // in the output folder; the pair check below catches that. The extension, and with it the
        // format, also comes from the input.
        job.output = options.isBatch() ? resolve (workingDirectory, options.outDir).getChildFile (job.input.getFileName())
                                       : resolve (workingDirectory, options.output);
        jobs.push_back (job);
    }

    for (auto& job : jobs)
    {
        if (auto problem = checkInput (job.input))
            return *problem;

        const auto format = formatFor (job.output);

        if (const auto* problem = std::get_if<Problem> (&format))
            return *problem;

        job.format = std::get<OutputFormat> (format);
    }

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        // Starting at i + 1 compares each pair once and never a job with itself.
        for (size_t j = i + 1; j < jobs.size(); ++j)
            if (jobs[i].output == jobs[j].output)
                return usageProblem ("two inputs are both named " + jobs[i].input.getFileName() + " ("
                                     + jobs[i].input.getFullPathName() + " and " + jobs[j].input.getFullPathName()
                                     + "); their outputs would overwrite each other");

        // Each output is held against the inputs of all jobs, not just its own, since one job
        // could otherwise overwrite a file that another has still to read.
        for (const auto& other : jobs)
            if (isSameFile (jobs[i].output, other.input))
                return usageProblem (options.isBatch()
                                         ? "rendering into " + jobs[i].output.getParentDirectory().getFullPathName()
                                               + " would overwrite the input " + other.input.getFullPathName()
                                         : "OUTPUT is the same file as INPUT (" + other.input.getFullPathName()
                                               + "); choose another output name");
    }

    if (options.isBatch())
    {
        const auto folder = resolve (workingDirectory, options.outDir);

        if (folder.existsAsFile())
            return failureProblem ("--out-dir " + folder.getFullPathName() + " is a file, not a folder");

        // An existing folder is reused; createDirectory() also makes missing parents.
        if (! folder.isDirectory() && folder.createDirectory().failed())
            return failureProblem ("cannot create the output folder " + folder.getFullPathName());
    }

    // Has to follow the folder's creation, or a new batch folder would be refused as missing.
    // Outside batch mode the parent folder must already exist.
    for (const auto& job : jobs)
    {
        if (job.output.isDirectory())
            return failureProblem ("output " + job.output.getFullPathName() + " is a folder");

        if (auto problem = checkWritableFolder (job.output.getParentDirectory()))
            return *problem;
    }

    if (options.plotFile.isNotEmpty())
    {
        const auto plot = resolve (workingDirectory, options.plotFile);

        // The outputs may not be written yet, so a clash with them may show only through
        // isSameFile()'s comparison of paths.
        for (const auto& job : jobs)
            if (isSameFile (plot, job.input) || isSameFile (plot, job.output))
                return usageProblem ("the plot " + plot.getFullPathName() + " would overwrite an audio file");

        if (auto problem = checkWritableFolder (plot.getParentDirectory()))
            return *problem;
    }

    return jobs;
}
} // namespace fernwell::render
