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
#include <system_error>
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

    // The windows' text where they all stayed in memory, to be written with
    // the record; nothing where they went to a temporary file.
    std::optional<std::string> TakeText()
    {
        if (file_)
            return std::nullopt;
        std::string text = std::move(pending_).str();
        pending_.str({});
        return text;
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
    return name != "-" ? ArgumentText(name) : name;
}

// "Cannot <verb> file "<name>". <reason>", or standard input's.
std::string InputErrorText(std::string_view verb, const std::string& name, std::error_code error)
{
    return name != "-" ? FileErrorText(verb, PathOf(name), error) : ErrorText(verb, StandardInputName, ReasonText(error));
}

// The threads that read one big file's ranges: up to -j, and no more than
// the processors the run may use, since counting keeps each one busy.
unsigned AlongThreads(unsigned jobs)
{
    return std::clamp(AvailableProcessors(), 1u, std::max(1u, jobs));
}

// Runs a task on one of the pool's threads, so that the ranges of big files
// read with figures along them share the threads that -j allows.
using TaskStarter = std::function<void(std::function<void()>)>;

// What the pool tallies for the argument `name`: "-" is standard input, read
// as it is from where it stands, never reopened by a name. A range, a
// profile, the regions or the order's figures are read by the pool's thread
// with the figures along the file in the same pass as the counts: the
// profile's windows into `profile`, the regions into `regions` and the
// order's figures into `order` where it is given. A big regular file is read
// so in ranges on up to `jobs` threads, the others than its own started by
// `startTask`, joined into what one pass gives.
TallyInput Input(const std::string& name, const ClosedStreams& closed, const Reading& reading, Format format,
                 unsigned jobs, TaskStarter startTask, std::shared_ptr<std::unique_ptr<ProfileSpool>> profile,
                 std::shared_ptr<std::vector<Region>> regions, std::shared_ptr<std::optional<OrderStatistics>> order)
{
    return {name, [name, closed, reading, format, jobs, startTask, profile, regions,
                   order](std::span<unsigned char> buffer, TallyControl* control) {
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
                                                  .buffer = buffer,
                                                  .startTask = startTask};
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

// What the thread that read an input made of it for the report: its record
// ready to write, or the notice said in its place.
struct Finished final : TallyProduct {
    std::string name;     // as given, where the progress line or --png needs it
    bool notice = false;  // not a file read: `message` says why (Skipped, Failed)
    bool failed = false;  // a notice that makes the exit status 1 and counts as failed
    std::string output;   // the record, or its head while its profile waits in a file
    std::unique_ptr<ProfileSpool> profile;  // where its windows went to a temporary file
    std::string_view tail;                  // after them
    // An error in making the record, said after it (its counts still count).
    std::string message;
    std::optional<Levels> levels;  // for --png
};

// A run: the inputs go to the pool as they come, on the calling thread;
// each thread of the pool reads an input and makes its record; and a thread
// of its own writes the records in turn, each as soon as it and all before
// it are done, so that a list that is slow to come holds back no record.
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
        Write(header.view());
        std::jthread writer;
        try {
            writer = std::jthread([this] {
                while (WriteNext()) {
                }
            });
        } catch (const std::system_error&) {
            // No thread for it: the records are written between the inputs.
        }
        InputOptions inputOptions = options_.inputs;
        inputOptions.standardInputClosed = closed_.input;
        InputSource source(options_.files, inputOptions);
        while (std::optional<InputItem> item = source.Next()) {
            if (writer.joinable()) {
                if (!pool_.WaitForRoom())
                    break;  // the output failed
            } else {
                // Whatever is done is reported before more is read.
                bool writing = true;
                while (writing && (!pool_.HasRoom() || pool_.NextIsDone()))
                    writing = WriteNext();
                if (!writing)
                    break;
            }
            pool_.Add(Input(std::move(*item)));
        }
        pool_.Close();
        if (writer.joinable())
            writer.join();
        else
            while (WriteNext()) {
            }
        if (outputError_ || (outputError_ = Flush()))
            return StopOnOutputError(outputError_);
        if (options_.report.total && !totalLost_) {
            const HeldSignals held;
            if (const std::error_code error = WriteOutput(
                    RecordHead(MakeTotalRecord(totals_, options_.report.scale), options_.report, std::nullopt)))
                return StopOnOutputError(error);
        }
        progress_.Clear();
        if (const std::error_code error = CloseOutput())
            return StopOnOutputError(error);
        return status_;
    }

private:
    // Records wait in memory up to this before they are written, unless the
    // next is not done yet: fewer writes, and none held back.
    static constexpr std::size_t OutputBatch = 64 << 10;

    static TallyPoolOptions PoolOptions(const Options& options)
    {
        TallyPoolOptions pool;
        pool.jobs = options.jobs;
        return pool;
    }

    // What the thread that reads an input fills in for its record.
    struct InputState {
        std::shared_ptr<std::unique_ptr<ProfileSpool>> profile;  // where any of these is read
        std::shared_ptr<std::vector<Region>> regions;
        std::shared_ptr<std::optional<OrderStatistics>> order;
    };

    // What the pool is given for an input: a file to read and report, or a
    // notice that keeps its place among the records.
    TallyInput Input(InputItem item)
    {
        if (item.kind != InputItem::Kind::File) {
            auto finished = std::make_shared<Finished>();
            finished->name = std::move(item.name);
            finished->notice = true;
            finished->failed = item.kind == InputItem::Kind::Failed;
            finished->message = std::move(item.message);
            TallyInput input{finished->name, [](std::span<unsigned char>, TallyControl*) { return ByteCounts{}; }};
            input.finish = [finished](const TallyInput&, const TallyOutcome&) {
                return std::make_unique<Finished>(std::move(*finished));
            };
            return input;
        }
        // A file read whole, with nothing along it: the name moves into the
        // input and nothing else is allocated, as the producer's work per
        // file is a good part of what a run of many small files costs.
        if (!options_.reading.profileWindow && !options_.reading.regions && !options_.report.order &&
            !options_.reading.range && item.name != "-")
            return {std::move(item.name), {}, [this](const TallyInput& input, const TallyOutcome& outcome) {
                        return MakeFinished(input.name, outcome, nullptr, {}, std::nullopt);
                    }};
        // One allocation for what the reading thread fills in, and a finish
        // that holds only a pointer to it.
        auto state = std::make_shared<InputState>();
        state->profile = std::make_shared<std::unique_ptr<ProfileSpool>>();
        state->regions = std::make_shared<std::vector<Region>>();
        if (options_.report.order)
            state->order = std::make_shared<std::optional<OrderStatistics>>();
        TallyInput input = ::Input(item.name, closed_, options_.reading, options_.report.format, options_.jobs,
                                   [this](std::function<void()> task) { pool_.Beside(std::move(task)); },
                                   state->profile, state->regions, state->order);
        input.finish = [this, state](const TallyInput& read, const TallyOutcome& outcome) {
            InputState& s = *state;
            return MakeFinished(read.name, outcome, std::move(*s.profile), std::move(*s.regions),
                                s.order ? *s.order : std::nullopt);
        };
        return input;
    }

    // The record of input `name`, made on the thread that read it.
    std::unique_ptr<TallyProduct> MakeFinished(const std::string& name, const TallyOutcome& outcome,
                                               std::unique_ptr<ProfileSpool> profile, std::vector<Region> regions,
                                               std::optional<OrderStatistics> order) const
    {
        auto finished = std::make_unique<Finished>();
        if (progress_.Enabled() || !options_.png.empty())
            finished->name = name;  // the only ones that need it
        if (!outcome.counts)
            return finished;
        try {
            FileRecord record = MakeRecord(RecordName(name), *outcome.counts, options_.report.scale);
            if (options_.reading.regions)
                record.regions = std::move(regions);
            record.order = order;
            if (options_.reading.range)
                record.range = ByteRange{options_.reading.range->offset, record.statistics.total};
            if (!options_.totalOnly) {
                finished->output = RecordHead(record, options_.report, options_.reading.profileWindow);
                finished->tail = RecordTail(options_.report.format, profile != nullptr);
                if (profile) {
                    if (std::optional<std::string> text = profile->TakeText())
                        finished->output += *text;
                    else
                        finished->profile = std::move(profile);
                }
                if (!finished->profile)
                    finished->output += finished->tail;
            }
            if (!options_.png.empty())
                finished->levels = record.levels;
        } catch (const std::bad_alloc&) {
            finished->output.clear();
            finished->profile.reset();
            finished->message = InputErrorText("report", name, std::make_error_code(std::errc::not_enough_memory));
        }
        return finished;
    }

    // Writes the next input's record, or says its notice, waiting for it if
    // need be; false once all are written or the output has failed.
    bool WriteNext()
    {
        if (!pool_.NextIsDone()) {
            // Nothing written waits while the next is read.
            if ((outputError_ = Flush())) {
                pool_.Stop();
                return false;
            }
            while (!pool_.WaitNext(std::chrono::milliseconds(200)))
                if (const TallyInput* next = pool_.NextInput(); next && progress_.Enabled())
                    progress_.Show(RecordName(next->name));
        }
        if (!pool_.Pending())
            return false;
        TallyOutcome outcome = pool_.Next();
        if (!Report(outcome)) {
            pool_.Stop();
            return false;
        }
        return true;
    }

    // Reports an input in turn; false when the output has failed.
    bool Report(TallyOutcome& outcome)
    {
        auto* finished = static_cast<Finished*>(outcome.product.get());
        if (progress_.Enabled() && finished)
            progress_.Show(RecordName(finished->name));
        if (finished && finished->notice) {
            if (!Say(finished->message))
                return false;
            if (finished->failed) {
                status_ = 1;
                AddToTotal({{}, 0, 1});
            }
            return true;
        }
        if (!outcome.counts) {
            if (!Say(outcome.error))
                return false;
            status_ = 1;
            AddToTotal({{}, 0, 1});
            return true;
        }
        if (progress_.Enabled())
            progress_.Done(TotalOf(*outcome.counts));
        AddToTotal(*outcome.counts);
        if (finished->profile) {
            // A profile too big to keep: the record is written whole at
            // once, its windows from their file, with an interrupt held.
            if ((outputError_ = Flush()))
                return false;
            try {
                const HeldSignals held;
                if ((outputError_ = Write(finished->output)) || (outputError_ = Flush()) ||
                    (outputError_ = finished->profile->WriteOut()) || (outputError_ = Write(finished->tail)) ||
                    (outputError_ = Flush()))
                    return false;
            } catch (const EReadError& error) {  // the profile's temporary file
                if (!Say(error.what()))
                    return false;
                status_ = 1;
            }
        } else if (!finished->output.empty()) {
            Write(finished->output);
            if (output_.size() >= OutputBatch && (outputError_ = Flush()))
                return false;
        }
        if (!finished->message.empty()) {
            if (!Say(finished->message))
                return false;
            status_ = 1;
        }
        if (finished->levels) {
            const std::string& png = options_.png;
            if ((outputError_ = Flush()))
                return false;
            if (IsStandardOutput(PathOf(png), closed_)) {
                Say(FileErrorText("write", PathOf(png), "The report goes to it"));
                status_ = 1;
            } else if (!WritePlot(png, *finished->levels, InputIdentity(finished->name, closed_))) {
                status_ = 1;
            }
        }
        return true;
    }

    // Adds to what waits to be written.
    std::error_code Write(std::string_view text)
    {
        output_ += text;
        return {};
    }

    // Writes what waits, whole records only, an interrupt held meanwhile.
    std::error_code Flush()
    {
        if (output_.empty())
            return {};
        progress_.Clear();
        const HeldSignals held;
        const std::error_code error = WriteOutput(output_);
        output_.clear();
        return error;
    }

    // Says a message after what was written before it; false when that
    // could not be written.
    bool Say(const std::string& message)
    {
        if ((outputError_ = Flush()))
            return false;
        progress_.Clear();
        Complain(message);
        return true;
    }

    // Adds an input to the total where one is asked for; a sum that would
    // pass 64 bits is reported, and no total is written.
    void AddToTotal(const CorpusTotals& input) { AddToTotal([&] { AddTotals(totals_, input); }); }
    void AddToTotal(const ByteCounts& file) { AddToTotal([&] { AddFile(totals_, file); }); }
    template <typename Add>
    void AddToTotal(Add add)
    {
        if (!options_.report.total || totalLost_)
            return;
        try {
            add();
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
    // The writing thread's, and the calling thread's once it has ended.
    Progress progress_;
    std::string output_;  // records not written yet
    CorpusTotals totals_;
    bool totalLost_ = false;  // a sum passed 64 bits
    int status_ = 0;
    std::error_code outputError_;
    TallyPool pool_;  // after what its inputs use, so that it ends first
};

}  // namespace

int Run(const Options& options, const ClosedStreams& closed)
{
    if (options.merge)
        return Merge(options, closed);
    return Runner(options, closed).Run();
}
