#include "Run.h"

#include "Arguments.h"
#include "ByteTally.h"
#include "Merge.h"
#include "OutputFile.h"
#include "TallyControl.h"
#include "TallyPool.h"
#include "Texts.h"

#ifdef ORVANDEL_PNG
#include "PlotPng.h"
#endif

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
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

// The windows of one file's profile, written out as they are computed and
// kept until the file's record is written: in memory up to a limit, past it
// in a temporary file (where one can be made), so that memory stays bounded
// whatever the file and window sizes.
class ProfileSpool {
public:
    // `name` as the record shows it; `what` names the input in errors.
    ProfileSpool(std::string name, std::function<std::string(std::error_code)> failure, Format format)
        : name_(std::move(name)), failure_(std::move(failure)), format_(format)
    {
    }
    ~ProfileSpool()
    {
        if (file_)
            std::fclose(file_);
    }
    ProfileSpool(const ProfileSpool&) = delete;
    ProfileSpool& operator=(const ProfileSpool&) = delete;

    void Add(const ProfileWindow& window)
    {
        WriteProfileWindow(pending_, name_, window, format_, first_);
        first_ = false;
        if (!inMemory_ && pending_.tellp() >= static_cast<std::streamoff>(MemoryLimit))
            Spill();
    }

    // Writes every window to standard output; the error of the first write
    // that fails.
    std::error_code WriteOut()
    {
        if (!file_)
            return WriteOutput(pending_.view());
        Spill();
        std::rewind(file_);
        std::vector<char> chunk(MemoryLimit);
        for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file_)) > 0;)
            if (const std::error_code error = WriteOutput(std::string_view(chunk.data(), got)))
                return error;
        if (std::ferror(file_))
            throw EReadError(failure_(std::error_code(errno, std::generic_category())));
        return {};
    }

private:
    static constexpr std::size_t MemoryLimit = 64 << 10;

    void Spill()
    {
        if (!file_ && !(file_ = std::tmpfile())) {
            // Where no temporary file can be made (the C library of Windows
            // makes them at the drive's root), the windows stay in memory.
            inMemory_ = true;
            return;
        }
        const std::string_view text = pending_.view();
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
            throw EReadError(failure_(std::error_code(errno, std::generic_category())));
        pending_.str({});
    }

    std::string name_;
    std::function<std::string(std::error_code)> failure_;
    Format format_;
    bool first_ = true;
    bool inMemory_ = false;  // no temporary file could be made
    std::ostringstream pending_;
    std::FILE* file_ = nullptr;
};

// The name a record shows for the argument `name`: on Windows the name as
// UTF-8, where the argument may hold a lone surrogate.
std::string RecordName(const std::string& name)
{
    return name != "-" ? PathText(PathOf(name)) : name;
}

// "Cannot <verb> file "<name>". <reason>", or standard input's.
std::string InputErrorText(std::string_view verb, const std::string& name, std::error_code error)
{
    return name != "-" ? FileErrorText(verb, PathOf(name), error) : ErrorText(verb, StandardInputName, ReasonText(error));
}

// What the pool tallies for the argument `name`: "-" is standard input, read
// as it is from where it stands, never reopened by a name. A range or a
// profile reads the file in one piece, the profile in the same pass as the
// counts, into `profile`.
TallyInput Input(const std::string& name, const ClosedStreams& closed, const Reading& reading, Format format,
                 std::unique_ptr<ProfileSpool>& profile)
{
    if (name != "-" && !reading.range && !reading.profileWindow)
        return {PathOf(name), {}};
    return {name, [name, closed, reading, format, &profile](std::span<unsigned char> buffer, TallyControl* control) {
                try {
                    std::optional<EntropyProfiler> profiler;
                    if (reading.profileWindow) {
                        profile = std::make_unique<ProfileSpool>(
                            RecordName(name),
                            [name](std::error_code error) { return InputErrorText("profile", name, error); }, format);
                        profiler.emplace(*reading.profileWindow,
                                         [spool = profile.get()](const ProfileWindow& w) { spool->Add(w); },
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
                } catch (const std::bad_alloc&) {
                    profile.reset();
                    throw EReadError(InputErrorText("read", name, std::make_error_code(std::errc::not_enough_memory)));
                }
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
        const std::optional<std::string> png = PlotAsPng(levels);
        if (!png)
            throw EWriteError(FileErrorText("write", path, PngEncodingFailed));
        SaveFile(path, *png, inputs);
        return true;
    } catch (const EWriteError& error) {
        Complain(error.what());
        return false;
    }
}
#else
// Never called: with no PNG encoder, --png is refused among the options.
bool WritePlot(const std::string&, const Levels&, const std::vector<FileIdentity>&)
{
    return false;
}
#endif

}  // namespace

int Run(const Options& options, const ClosedStreams& closed)
{
    if (options.merge)
        return Merge(options, closed);
    const std::vector<std::string>& files = options.files;
    const std::string& png = options.png;

    // Files, and the ranges of big files, share the threads; the output
    // follows the arguments' order.
    std::vector<TallyInput> inputs;
    std::vector<std::unique_ptr<ProfileSpool>> profiles(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        inputs.push_back(Input(files[i], closed, options.reading, options.report.format, profiles[i]));
    TallyPoolOptions pool;
    pool.jobs = options.jobs;

    int status = 0;
    std::ostringstream header;
    WriteHeader(header, options.report);
    if (const std::error_code error = WriteOutput(header.view()))
        return WriteError(error);
    std::error_code outputError;
    CorpusTotals totals;
    bool totalLost = false;  // a sum passed 64 bits: no total is written
    const auto addToTotal = [&](const CorpusTotals& file) {
        try {
            if (options.report.total && !totalLost)
                AddTotals(totals, file);
        } catch (const std::overflow_error& error) {
            Complain(error.what());
            totalLost = true;
            status = 1;
        }
    };
    TallyInOrder(inputs, pool, [&](std::size_t i, TallyOutcome outcome) {
        // The windows go with their record, and their memory or file with them.
        const std::unique_ptr<ProfileSpool> profile = std::move(profiles[i]);
        if (!outcome.counts) {
            Complain(outcome.error);
            status = 1;
            addToTotal({{}, 0, 1});
            return true;
        }
        addToTotal({*outcome.counts, 1, 0});
        try {
            FileRecord record = MakeRecord(RecordName(files[i]), *outcome.counts, options.report.scale);
            if (options.reading.range)
                record.range = ByteRange{options.reading.range->offset, record.statistics.total};
            // Nobody reads the rest: the run stops, and the tallies under way with it.
            if (!options.totalOnly &&
                ((outputError = WriteOutput(RecordHead(record, options.report, options.reading.profileWindow))) ||
                 (profile && (outputError = profile->WriteOut())) ||
                 (outputError = WriteOutput(RecordTail(options.report.format, profile != nullptr)))))
                return false;
            if (!png.empty() && IsStandardOutput(PathOf(png), closed)) {
                Complain(FileErrorText("write", PathOf(png), "The report goes to it"));
                status = 1;
            } else if (!png.empty() && !WritePlot(png, record.levels, InputIdentity(files[i], closed))) {
                status = 1;
            }
        } catch (const std::bad_alloc&) {
            Complain(InputErrorText("report", files[i], std::make_error_code(std::errc::not_enough_memory)));
            status = 1;
        } catch (const EReadError& error) {  // the profile's temporary file
            Complain(error.what());
            status = 1;
        }
        return true;
    });
    if (!outputError && options.report.total && !totalLost)
        outputError = WriteOutput(RecordHead(MakeTotalRecord(totals, options.report.scale), options.report, std::nullopt));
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
