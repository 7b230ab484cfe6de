#include "Merge.h"

#include "Arguments.h"
#include "InputFile.h"
#include "RecordReader.h"
#include "Texts.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t ReadSize = std::size_t{1} << 20;

// Output gathered into writes of this size or more: one write per record
// would cost more than reading it.
constexpr std::size_t OutputBatch = std::size_t{64} << 10;

// The merge's state across its inputs: the sum so far, the output waiting to
// be written, and whether anything went wrong.
class Merger {
public:
    explicit Merger(const Options& options) : options_(options) {}

    // Adds the record on line `number` of the input `name`.
    void AddLine(std::string_view line, const std::string& name, std::uint64_t number)
    {
        try {
            RecordLine record = ReadRecordLine(line);
            Add(record);
        } catch (const ERecordLine& error) {
            Refuse("merge line " + std::to_string(number) + " of", name, error.what());
        }
    }

    // Says why the input `name`, or a line of it, adds nothing: "Cannot
    // <verb> file "…". <reason>".
    void Refuse(const std::string& verb, const std::string& name, const std::string& reason)
    {
        Complain(name != "-" ? FileErrorText(verb, PathOf(name), reason)
                             : ErrorText(verb, StandardInputName, reason));
        failed_ = true;
    }

    void Fail() { failed_ = true; }

    // Each input is a run's output, or several one after the other.
    void BeginInput() { sinceTotal_ = {}; }

    // Writes what waits (all of it when `all`); false once output has failed.
    bool Flush(bool all)
    {
        if (!outputError_ && (all || pending_.size() >= OutputBatch) && !pending_.empty()) {
            outputError_ = WriteOutput(pending_);
            pending_.clear();
        }
        return !outputError_;
    }

    // The header, then (after every input) the total where nothing went wrong.
    void Begin()
    {
        std::ostringstream header;
        WriteHeader(header, options_.report);
        pending_ = std::move(header).str();
    }
    void End()
    {
        if (!failed_)
            pending_ += RecordHead(MakeTotalRecord(totals_, options_.report.scale), options_.report, std::nullopt);
        Flush(true);
    }

    bool Failed() const { return failed_; }
    std::error_code OutputError() const { return outputError_; }

private:
    void Add(const RecordLine& record)
    {
        if (record.corpus)
            AddTotal(record);
        else
            AddToBoth({record.counts, 1, 0});
        if (!record.corpus && !options_.totalOnly)
            pending_ += RecordHead(MakeRecord(record.name, record.counts, options_.report.scale), options_.report,
                                   std::nullopt);
    }

    // A total after records of files in the same input is the total of the
    // run that wrote them (--total): it must agree with them, and adds only
    // its failed files, which have no records. Otherwise it stands for files
    // whose records are not here (--total-only), and adds them all.
    void AddTotal(const RecordLine& total)
    {
        const CorpusTotals covered = std::exchange(sinceTotal_, {});
        if (covered.files == 0) {
            AddToBoth({total.counts, total.corpus->files, total.corpus->failed});
        } else if (covered.counts == total.counts && covered.files == total.corpus->files) {
            AddToBoth({{}, 0, total.corpus->failed});
        } else {
            throw ERecordLine("It is a total that disagrees with the records of files before it; give a run's "
                              "records and another run's total as two inputs");
        }
        sinceTotal_ = {};
    }

    // Adds to the total and to what the input holds since its last total.
    void AddToBoth(const CorpusTotals& more)
    {
        if (overflowed_)
            return;
        try {
            AddTotals(totals_, more);
            AddTotals(sinceTotal_, more);  // a part of the total: it fits where the total does
        } catch (const std::overflow_error& error) {
            Complain(error.what());
            overflowed_ = failed_ = true;
        }
    }

    const Options& options_;
    CorpusTotals totals_;
    CorpusTotals sinceTotal_;  // the records of files since the input's start or its last total
    std::string pending_;
    std::error_code outputError_;
    bool failed_ = false;
    bool overflowed_ = false;  // said once: no total can follow
};

// The input `name` opened for reading, or nothing after saying why not.
std::unique_ptr<InputFile> Open(const std::string& name, const ClosedStreams& closed)
{
    try {
        if (name != "-")
            return std::make_unique<InputFile>(PathOf(name), nullptr);
        if (closed.input)
            throw EReadError(ErrorText("read", StandardInputName, "It is closed"));
        return std::make_unique<InputFile>(StandardInput(), StandardInputName, nullptr);
    } catch (const std::runtime_error& error) {  // EFOpenError, EReadError
        Complain(error.what());
        return nullptr;
    }
}

// Feeds each line of the input `name` to `merger`, the last one also where
// no line feed ends it; false once output has failed. A line longer than a
// record may be is refused as soon as it is, and passed over unkept; an
// input without a line is a part lost.
bool MergeInput(const std::string& name, const ClosedStreams& closed, Merger& merger)
{
    merger.BeginInput();
    const std::unique_ptr<InputFile> input = Open(name, closed);
    if (!input) {
        merger.Fail();
        return true;
    }
    std::vector<char> buffer(ReadSize);
    std::size_t held = 0;  // the start of a line that the next read continues
    std::uint64_t number = 0;
    bool passing = false;  // over the rest of a line refused as too long, up to its line feed
    try {
        for (;;) {
            if (held == buffer.size()) {  // a line longer than the buffer
                if (held > RecordLineLimit) {
                    merger.Refuse("merge line " + std::to_string(++number) + " of", name, RecordTooLongText());
                    passing = true;
                    held = 0;
                } else {
                    buffer.resize(std::min(buffer.size() * 2, RecordLineLimit + 1));
                }
            }
            const std::size_t got =
                input->Read(reinterpret_cast<unsigned char*>(buffer.data() + held), buffer.size() - held).value_or(0);
            const char* start = buffer.data();
            const char* const end = buffer.data() + held + got;
            if (got == 0) {
                if (held > 0)
                    merger.AddLine(std::string_view(start, held), name, ++number);
                if (number == 0)
                    merger.Refuse("merge", name, "It holds no record");
                return merger.Flush(false);
            }
            if (passing) {
                const char* const feed = static_cast<const char*>(std::memchr(start, '\n', got));
                if (!feed)
                    continue;
                passing = false;
                start = feed + 1;
            }
            for (const char* feed; (feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start))));) {
                merger.AddLine(std::string_view(start, static_cast<std::size_t>(feed - start)), name, ++number);
                start = feed + 1;
            }
            held = static_cast<std::size_t>(end - start);
            std::memmove(buffer.data(), start, held);
            if (!merger.Flush(false))
                return false;
        }
    } catch (const EReadError& error) {
        Complain(error.what());
        merger.Fail();
        return merger.Flush(false);
    }
}

}  // namespace

int Merge(const Options& options, const ClosedStreams& closed)
{
    Merger merger(options);
    merger.Begin();
    for (const std::string& name : options.files)
        if (!MergeInput(name, closed, merger))
            return OutputFailed(merger.OutputError());
    merger.End();
    if (merger.OutputError())
        return OutputFailed(merger.OutputError());
    if (const std::error_code error = CloseOutput())
        return OutputFailed(error);
    return merger.Failed() ? 1 : 0;
}
