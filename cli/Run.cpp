#include "Run.h"

#include "Arguments.h"
#include "Inputs.h"
#include "Progress.h"
#include "ByteTally.h"
#include "Merge.h"
#include "OrderFigures.h"
#include "OutputFile.h"
#include "TallyAlong.h"
#include "TallyControl.h"
#include "TallyPool.h"
#include "Texts.h"

#ifdef ORVANDEL_PNG
#include "PlotPng.h"
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {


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

// The threads that read one big file's ranges: up to -j, and no more than
// the processor has, since counting keeps each one busy.
unsigned AlongThreads(unsigned jobs)
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, std::max(1u, jobs));
}

// What the pool tallies for the argument `name`: "-" is standard input, read
// as it is from where it stands, never reopened by a name. A range, a
// profile, the regions or the order's figures are read by the pool's thread
// with the figures along the file in the same pass as the counts: the
// profile's windows into `profile`, the regions into `regions` and the
// order's figures into `order` where it is given. A big regular file is read
// so in ranges on up to `jobs` threads, joined into what one pass gives.
TallyInput Input(const std::string& name, const ClosedStreams& closed, const Reading& reading, Format format,
                 unsigned jobs, std::shared_ptr<std::unique_ptr<ProfileSpool>> profile,
                 std::shared_ptr<std::vector<Region>> regions, std::shared_ptr<std::optional<OrderStatistics>> order)
{
    if (name != "-" && !reading.range && !reading.profileWindow && !reading.regions && !order)
        return {PathOf(name), {}};
    return {name, [name, closed, reading, format, jobs, profile, regions, order](std::span<unsigned char> buffer,
                                                                                 TallyControl* control) {
                try {
                    const AlongOptions along{
                        .profileWindow = reading.profileWindow, .regions = reading.regions, .order = order != nullptr};
                    WindowSink windows;
                    if (reading.profileWindow) {
                        *profile = std::make_unique<ProfileSpool>(
                            RecordName(name),
                            [name](std::error_code error) { return InputErrorText("profile", name, error); }, format);
                        windows = [spool = profile->get()](const ProfileWindow& w) { spool->Add(w); };
                    }
                    std::optional<AlongTally> tally;
                    if (name != "-") {
                        AlongTallyOptions options{.figures = along,
                                                  .windows = windows,
                                                  .control = control,
                                                  .threads = AlongThreads(jobs),
                                                  .buffer = buffer};
                        if (reading.range) {
                            options.offset = reading.range->offset;
                            options.length = reading.range->length;
                        }
                        tally = TallyAlong(PathOf(name), options);
                    } else if (closed.input) {
                        throw EReadError(ErrorText("read", StandardInputName, "It is closed"));
                    } else if (reading.range) {
                        // Even from a regular file: it is read as it comes, from where it stands.
                        throw EReadError(ErrorText("count a range of", StandardInputName, "Standard input has no range"));
                    } else {
                        tally = TallyAlong(StandardInput(), StandardInputName,
                                           {.figures = along, .windows = windows, .control = control, .buffer = buffer});
                    }
                    if (!tally)
                        return ByteCounts{};  // nothing of a cancelled run is delivered
                    *regions = std::move(tally->figures.regions);
                    if (order)
                        *order = tally->figures.order;
                    return tally->counts;
                } catch (const std::bad_alloc&) {
                    profile->reset();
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

// One input of the run on its way to the report, in the order of the inputs.
struct Pending {
    InputItem item;
    // Its profile's windows, filled in by the thread that reads it.
    std::shared_ptr<std::unique_ptr<ProfileSpool>> profile;
    // Its regions, likewise, where they are asked for.
    std::shared_ptr<std::vector<Region>> regions;
    // Its order's figures, where asked: the same.
    std::shared_ptr<std::optional<OrderStatistics>> order;
};

// A run: the inputs go to the pool as they come, and each is reported in
// turn as soon as it and all before it are done.
class Runner {
public:
    Runner(const Options& options, const ClosedStreams& closed)
        : options_(options), closed_(closed), progress_(options.progress ? ErrorTerminalWidth() : std::nullopt),
          pool_(PoolOptions(options))
    {
    }

    int Run()
    {
        std::ostringstream header;
        WriteHeader(header, options_.report);
        if (const std::error_code error = Write(header.view()))
            return StopOnOutputError(error);
        InputOptions inputOptions = options_.inputs;
        inputOptions.standardInputClosed = closed_.input;
        InputSource source(options_.files, inputOptions);
        while (std::optional<InputItem> item = source.Next()) {
            // Whatever is done is reported before more is read, and the
            // inputs held stay within bounds: the pool's, and as many
            // notices (of files skipped, say) behind a slow input.
            while (!pending_.empty() && (FrontDone() || !pool_.HasRoom() || pending_.size() >= MaxPending))
                if (!ReportFront())
                    return StopOnOutputError(outputError_);
            Pending next{std::move(*item), std::make_shared<std::unique_ptr<ProfileSpool>>(),
                         std::make_shared<std::vector<Region>>(),
                         options_.report.order ? std::make_shared<std::optional<OrderStatistics>>() : nullptr};
            if (next.item.kind == InputItem::Kind::File)
                pool_.Add(Input(next.item.name, closed_, options_.reading, options_.report.format, options_.jobs,
                                next.profile, next.regions, next.order));
            pending_.push_back(std::move(next));
        }
        while (!pending_.empty())
            if (!ReportFront())
                return StopOnOutputError(outputError_);
        if (options_.report.total && !totalLost_) {
            const HeldSignals held;
            if (const std::error_code error = Write(
                    RecordHead(MakeTotalRecord(totals_, options_.report.scale), options_.report, std::nullopt)))
                return StopOnOutputError(error);
        }
        progress_.Clear();
        if (const std::error_code error = CloseOutput())
            return StopOnOutputError(error);
        return status_;
    }

private:
    static constexpr std::size_t MaxPending = 4096;

    static TallyPoolOptions PoolOptions(const Options& options)
    {
        TallyPoolOptions pool;
        pool.jobs = options.jobs;
        return pool;
    }

    bool FrontDone() const
    {
        return pending_.front().item.kind != InputItem::Kind::File || pool_.NextIsDone();
    }

    // Reports the first input not reported yet, waiting for it if need be;
    // false when the output has failed and the run must stop.
    bool ReportFront()
    {
        const Pending front = std::move(pending_.front());
        pending_.pop_front();
        switch (front.item.kind) {
        case InputItem::Kind::Skipped:
            Say(front.item.message);
            return true;
        case InputItem::Kind::Failed:
            Say(front.item.message);
            status_ = 1;
            AddToTotal({{}, 0, 1});
            return true;
        case InputItem::Kind::File:
            break;
        }
        while (!pool_.WaitNext(std::chrono::milliseconds(200)))
            progress_.Show(RecordName(front.item.name));
        const TallyOutcome outcome = pool_.Next();
        progress_.Show(RecordName(front.item.name));
        if (!outcome.counts) {
            Say(outcome.error);
            status_ = 1;
            AddToTotal({{}, 0, 1});
            return true;
        }
        progress_.Done(TotalOf(*outcome.counts));
        AddToTotal({*outcome.counts, 1, 0});
        return Report(front.item.name, *outcome.counts, std::move(*front.profile), std::move(*front.regions),
                      front.order ? *front.order : std::nullopt);
    }

    // Writes the record of input `name`, and its plot where asked.
    bool Report(const std::string& name, const ByteCounts& counts, std::unique_ptr<ProfileSpool> profile,
                std::vector<Region> regions, std::optional<OrderStatistics> order)
    {
        try {
            FileRecord record = MakeRecord(RecordName(name), counts, options_.report.scale);
            if (options_.reading.regions)
                record.regions = std::move(regions);
            record.order = order;
            if (options_.reading.range)
                record.range = ByteRange{options_.reading.range->offset, record.statistics.total};
            {
                // An interrupt waits until the record is whole. Nobody reads
                // the rest when a write fails: the run stops, and the
                // tallies under way with it.
                const HeldSignals held;
                if (!options_.totalOnly &&
                    ((outputError_ = Write(RecordHead(record, options_.report, options_.reading.profileWindow))) ||
                     (profile && (outputError_ = profile->WriteOut())) ||
                     (outputError_ = Write(RecordTail(options_.report.format, profile != nullptr)))))
                    return false;
            }
            const std::string& png = options_.png;
            if (!png.empty() && IsStandardOutput(PathOf(png), closed_)) {
                Say(FileErrorText("write", PathOf(png), "The report goes to it"));
                status_ = 1;
            } else if (!png.empty() && !WritePlot(png, record.levels, InputIdentity(name, closed_))) {
                status_ = 1;
            }
        } catch (const std::bad_alloc&) {
            Say(InputErrorText("report", name, std::make_error_code(std::errc::not_enough_memory)));
            status_ = 1;
        } catch (const EReadError& error) {  // the profile's temporary file
            Say(error.what());
            status_ = 1;
        }
        return true;
    }

    std::error_code Write(std::string_view text)
    {
        progress_.Clear();
        return WriteOutput(text);
    }

    void Say(const std::string& message)
    {
        progress_.Clear();
        Complain(message);
    }

    // Adds an input to the total where one is asked for; a sum that would
    // pass 64 bits is reported, and no total is written.
    void AddToTotal(const CorpusTotals& input)
    {
        if (!options_.report.total || totalLost_)
            return;
        try {
            AddTotals(totals_, input);
        } catch (const std::overflow_error& error) {
            Say(error.what());
            totalLost_ = true;
            status_ = 1;
        }
    }

    int StopOnOutputError(std::error_code error)
    {
        progress_.Clear();
        return OutputFailed(error);
    }

    const Options& options_;
    const ClosedStreams& closed_;
    Progress progress_;
    TallyPool pool_;  // after what its inputs use, so that it ends first
    std::deque<Pending> pending_;
    CorpusTotals totals_;
    bool totalLost_ = false;  // a sum passed 64 bits
    int status_ = 0;
    std::error_code outputError_;
};

}  // namespace

int Run(const Options& options, const ClosedStreams& closed)
{
    if (options.merge)
        return Merge(options, closed);
    return Runner(options, closed).Run();
}
