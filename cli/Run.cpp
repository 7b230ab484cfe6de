#include "Run.h"

#include "Arguments.h"
#include "ByteTally.h"
#include "OutputFile.h"
#include "TallyControl.h"
#include "TallyPool.h"
#include "Texts.h"

#ifdef ORVANDEL_PNG
#include "SpectrumPlot.h"
#endif

#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

constexpr char StandardInputName[] = "standard input";

// Every message on standard error is the program's: "orvandel-cli: Cannot …".
void Complain(const std::string& message)
{
    std::cerr << "orvandel-cli: " << WithFullStop(message) << '\n';
}

// What the pool tallies for the argument `name`: "-" is standard input, read
// as it is from where it stands, never reopened by a name. A range or a
// profile reads the file in one piece, the profile in the same pass as the
// counts, into `profile`.
TallyInput Input(const std::string& name, const ClosedStreams& closed, const Reading& reading,
                 std::optional<EntropyProfile>& profile)
{
    if (name != "-" && !reading.range && !reading.profileWindow)
        return {PathOf(name), {}};
    return {name, [name, closed, reading, &profile](std::span<unsigned char> buffer, TallyControl* control) {
                std::optional<EntropyProfiler> profiler;
                if (reading.profileWindow) {
                    profile.emplace();
                    profile->windowSize = *reading.profileWindow;
                    profiler.emplace(*reading.profileWindow,
                                     [&profile](const ProfileWindow& w) { profile->windows.push_back(w); },
                                     reading.range ? reading.range->offset : 0);
                }
                TallyOptions options{.control = control, .profiler = profiler ? &*profiler : nullptr};
                std::optional<ByteCounts> counts;
                if (name != "-") {
                    if (reading.range) {
                        options.offset = reading.range->offset;
                        options.length = reading.range->length;
                    }
                    options.buffer = buffer;
                    options.shareWithReaders = true;  // the ranges of one file are read side by side
                    counts = Tally(PathOf(name), options);
                } else if (closed.input) {
                    throw EReadError(ErrorText("read", StandardInputName, "It is closed"));
                } else if (reading.range) {
                    throw EReadError(ErrorText("count a range of", StandardInputName, "It is not a regular file"));
                } else {
                    counts = Tally(StandardInput(), StandardInputName, options);
                }
                return counts.value_or(ByteCounts{});  // nothing of a cancelled run is delivered
            }};
}

// The analysed file, so that the plot is never written over it.
std::vector<FileIdentity> InputIdentity(const std::string& name, const ClosedStreams& closed)
{
    std::optional<FileIdentity> identity;
    if (name != "-")
        identity = IdentityOf(PathOf(name));
    else if (!closed.input)
        identity = IdentityOf(StandardInput());
    return identity ? std::vector<FileIdentity>{*identity} : std::vector<FileIdentity>{};
}

// Whether `path` is the file the report goes to: the plot would take its place.
bool IsStandardOutput(const std::filesystem::path& path, const ClosedStreams& closed)
{
#ifdef _WIN32
    (void)path, (void)closed;
    return false;
#else
    const std::optional<FileIdentity> output = closed.output ? std::nullopt : IdentityOf(NativeFile{STDOUT_FILENO});
    return output && IdentityOf(path) == output;
#endif
}

#ifdef ORVANDEL_PNG
bool WritePlot(const std::string& name, const Levels& levels, const std::vector<FileIdentity>& inputs)
{
    const std::filesystem::path path = PathOf(name);
    try {
        const std::optional<QByteArray> png = PlotAsPng(levels);
        if (!png)
            throw EWriteError(FileErrorText("write", path, PngEncodingFailed));
        SaveFile(path, std::string_view(png->constData(), static_cast<std::size_t>(png->size())), inputs);
        return true;
    } catch (const EWriteError& error) {
        Complain(error.what());
        return false;
    }
}
#else
// Never called: with no Qt to draw with, --png is refused among the options.
bool WritePlot(const std::string&, const Levels&, const std::vector<FileIdentity>&)
{
    return false;
}
#endif

}  // namespace

int Run(const Options& options, const ClosedStreams& closed)
{
    const std::vector<std::string>& files = options.files;
    const std::string& png = options.png;

    // Files, and the ranges of big files, share the threads; the output
    // follows the arguments' order.
    std::vector<TallyInput> inputs;
    std::vector<std::optional<EntropyProfile>> profiles(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        inputs.push_back(Input(files[i], closed, options.reading, profiles[i]));
    TallyPoolOptions pool;
    pool.jobs = options.jobs;

    int status = 0;
    std::ostringstream header;
    WriteHeader(header, options.report);
    if (const std::error_code error = WriteOutput(header.view()))
        return WriteError(error);
    std::error_code outputError;
    TallyInOrder(inputs, pool, [&](std::size_t i, TallyOutcome outcome) {
        if (!outcome.counts) {
            Complain(outcome.error);
            status = 1;
            return true;
        }
        // On Windows the name as UTF-8, where the argument may hold a lone surrogate.
        FileRecord record =
            MakeRecord(files[i] != "-" ? PathText(PathOf(files[i])) : files[i], *outcome.counts, options.report.scale);
        if (options.reading.range)
            record.range = ByteRange{options.reading.range->offset, record.statistics.total};
        record.profile = std::move(profiles[i]);
        std::ostringstream text;
        WriteRecord(text, record, options.report);
        // Nobody reads the rest: the run stops, and the tallies under way with it.
        if ((outputError = WriteOutput(text.view())))
            return false;
        if (!png.empty() && IsStandardOutput(PathOf(png), closed)) {
            Complain(FileErrorText("write", PathOf(png), "The report goes to it"));
            status = 1;
        } else if (!png.empty() && !WritePlot(png, record.levels, InputIdentity(files[i], closed))) {
            status = 1;
        }
        return true;
    });
    if (outputError)
        return WriteError(outputError);
    if (const std::error_code error = CloseOutput())
        return WriteError(error);
    return status;
}

int WriteError(std::error_code error)
{
    std::cerr << "orvandel-cli: write error: " << ReasonText(error) << '\n';
    return 1;
}
