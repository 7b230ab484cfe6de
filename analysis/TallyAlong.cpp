#include "TallyAlong.h"

#include "InputFile.h"
#include "TallyControl.h"
#include "Texts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <vector>

namespace {

// A range taken by a thread, and what its reading gave.
struct Slot {
    std::unique_ptr<AlongPart> part;
    ByteCounts counts{};
    std::exception_ptr error;
    bool cancelled = false;  // the file's control was cancelled while it read
    bool done = false;
};

// What the threads reading one file share, kept alive by each task, which
// may start after the tally has returned.
struct Shared {
    Shared(std::unique_ptr<InputFile> file, const std::filesystem::path& path, const AlongPlan& plan,
           std::uint64_t rangeSize, std::size_t bufferSize, unsigned threads)
        : file(std::move(file)), path(path), plan(plan), ranges(StreamRanges(plan.length, rangeSize)),
          bufferSize(bufferSize), ahead(2 * std::size_t{threads})
    {
    }

    // Under the lock: whether a thread may take the next range. Ranges are
    // read at most `ahead` past the next one to join, so that the parts
    // held wait for the join in bounded memory.
    bool CanTake() const { return !stop && taken < ranges.size() && taken < joined + ahead; }
    // Under the lock, where CanTake().
    std::pair<std::size_t, Slot*> Take()
    {
        slots.emplace_back();
        return {taken++, &slots.back()};
    }

    // Reads range `index` into `slot`, outside the lock; a slot's place in
    // the deque stays where it is while others are added after it.
    void Read(std::size_t index, Slot& slot, std::span<unsigned char> buffer) const
    {
        try {
            const ByteRange range = ranges[index];
            auto part = std::make_unique<AlongPart>(plan, range);
            // Every range is read at its offsets from the one file opened,
            // so that a file put in its name's place meanwhile is not read
            // in part; the file's control stops it between two reads.
            const std::optional<ByteCounts> counts = Tally(*file, {.offset = plan.firstOffset + range.offset,
                                                                  .length = range.length,
                                                                  .sink = part.get(),
                                                                  .count = !part->Counts(),
                                                                  .buffer = buffer});
            if (!counts) {
                slot.cancelled = true;
                return;
            }
            if (part->Bytes() != range.length)
                throw EReadError(FileErrorText("read", path, "It was cut short while it was read"));
            slot.counts = *counts;
            slot.part = std::move(part);
        } catch (...) {
            slot.error = std::current_exception();
        }
    }

    const std::unique_ptr<InputFile> file;  // read at offsets by every thread at once
    const std::filesystem::path path;
    const AlongPlan plan;
    const std::vector<ByteRange> ranges;
    const std::size_t bufferSize;
    const std::size_t ahead;

    std::mutex mutex;
    std::condition_variable changed;  // a range read or joined, or the tally ended
    std::size_t taken = 0;            // ranges started so far
    std::size_t joined = 0;           // ranges joined so far
    std::size_t reading = 0;          // ranges that tasks are reading now
    bool stop = false;                // no range starts any more
    std::deque<Slot> slots;           // of the ranges taken and not joined, from `joined` on
};

// A thread's work: it reads ranges as long as there are any to take. A
// thread that lacks the memory to read ends before it takes one, and leaves
// the ranges to the others and the calling thread.
void ReadRanges(const std::shared_ptr<Shared>& shared) noexcept
{
    ReadBuffer own(shared->bufferSize);
    std::span<unsigned char> buffer;
    try {
        buffer = own.Get();
    } catch (const std::bad_alloc&) {
        return;
    }
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] {
            return shared->stop || shared->taken == shared->ranges.size() || shared->CanTake();
        });
        if (!shared->CanTake())
            return;
        std::pair<std::size_t, Slot*> taken;
        try {
            taken = shared->Take();
        } catch (const std::bad_alloc&) {
            return;
        }
        const auto [index, slot] = taken;
        ++shared->reading;
        lock.unlock();
        shared->Read(index, *slot, buffer);
        lock.lock();
        slot->done = true;
        --shared->reading;
        shared->changed.notify_all();
    }
}

// Ends the tasks' work on a file however its tally ends: no range starts any
// more, and those under way end before the tally returns.
class StopOnExit {
public:
    explicit StopOnExit(Shared& shared) : shared_(shared) {}
    ~StopOnExit()
    {
        std::unique_lock lock(shared_.mutex);
        shared_.stop = true;
        shared_.changed.notify_all();
        shared_.changed.wait(lock, [&] { return shared_.reading == 0; });
    }
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;

private:
    Shared& shared_;
};

// The buffer the calling thread reads into: the caller's, or one of its own in `own`.
std::span<unsigned char> CallersBuffer(const AlongTallyOptions& options, std::optional<ReadBuffer>& own)
{
    if (!options.buffer.empty())
        return options.buffer;
    return own.emplace(options.bufferSize).Get();
}

// The options' range of `file` read from start to end by the calling thread.
std::optional<AlongTally> OnePass(InputFile& file, const AlongTallyOptions& options)
{
    AlongPass pass(options.figures, options.offset, options.windows);
    std::optional<ReadBuffer> own;
    const std::optional<ByteCounts> counts = TallyOpen(file, {.offset = options.offset,
                                                              .length = options.length,
                                                              .control = options.control,
                                                              .sink = &pass,
                                                              .count = !pass.Counts(),
                                                              .buffer = CallersBuffer(options, own),
                                                              .shareWithReaders = true});
    if (!counts)
        return std::nullopt;
    return pass.Finish(*counts, options.control);
}

// A part holds its windows' entropies until it is joined, and parts wait
// for the join up to twice as many as there are threads: ranges of at most
// this many windows keep them to 384 KiB a part, 11 MiB on 30 parts, for the
// smallest window of all (1 byte) too, for which ranges shrink to 16 KiB.
constexpr std::uint64_t MostWindowsInARange = 16384;
constexpr std::uint64_t SmallestRange = std::uint64_t{16} << 10;

std::uint64_t RangeSizeFor(const AlongTallyOptions& options)
{
    const std::uint64_t asked = std::max<std::uint64_t>(1, options.rangeSize);
    if (!options.figures.profileWindow)
        return asked;
    const std::uint64_t window = *options.figures.profileWindow;
    const std::uint64_t fitting = window >= asked / MostWindowsInARange ? asked : window * MostWindowsInARange;
    return std::min(asked, std::max(fitting, SmallestRange));
}

std::optional<AlongTally> TallyInRanges(std::unique_ptr<InputFile> file, const std::filesystem::path& path,
                                        const AlongPlan& plan, const AlongTallyOptions& options)
{
    const auto shared = std::make_shared<Shared>(std::move(file), path, plan, RangeSizeFor(options), options.bufferSize,
                                                 options.threads);
    TallyControl* const control = options.control;
    if (control)
        control->SetSize(plan.length);
    std::vector<std::jthread> threads;  // ended after the stop below, which lets them end
    StopOnExit stop(*shared);
    const unsigned tasks = static_cast<unsigned>(std::min<std::size_t>(options.threads, shared->ranges.size()) - 1);
    for (unsigned i = 0; i < tasks; ++i) {
        auto task = [shared] { ReadRanges(shared); };
        if (options.startTask) {
            options.startTask(task);
        } else {
            try {
                threads.emplace_back(task);
            } catch (const std::exception&) {  // no thread, or no memory for one
                break;  // fewer threads, down to the calling one
            }
        }
    }

    std::optional<ReadBuffer> own;
    const std::span<unsigned char> buffer = CallersBuffer(options, own);
    AlongJoin join(shared->plan, options.windows);
    AlongTally result;
    std::unique_lock lock(shared->mutex);
    while (shared->joined < shared->ranges.size()) {
        if (control && control->Cancelled())
            return std::nullopt;
        if (!shared->slots.empty() && shared->slots.front().done) {
            Slot slot = std::move(shared->slots.front());
            shared->slots.pop_front();
            ++shared->joined;
            shared->changed.notify_all();  // room for another range
            lock.unlock();
            if (slot.cancelled)
                return std::nullopt;
            if (slot.error)
                std::rethrow_exception(slot.error);
            join.Join(*slot.part);
            AddCounts(result.counts, slot.part->Counts() ? slot.part->CountsAdded() : slot.counts);
            if (control)
                control->SetBytesRead(join.Bytes());
            lock.lock();
        } else if (shared->CanTake()) {
            const auto [index, slot] = shared->Take();
            lock.unlock();
            shared->Read(index, *slot, buffer);
            lock.lock();
            slot->done = true;
        } else if (control) {
            shared->changed.wait_for(lock, std::chrono::milliseconds(20));
        } else {
            shared->changed.wait(lock);
        }
    }
    lock.unlock();
    std::optional<AlongFigures> figures = join.Finish(result.counts, control);
    if (!figures)
        return std::nullopt;
    result.figures = std::move(*figures);
    return result;
}

}  // namespace

std::optional<AlongTally> TallyAlong(const std::filesystem::path& path, const AlongTallyOptions& options)
{
    auto file = std::make_unique<InputFile>(path, options.control, InputFile::Sharing::Readers);
    std::optional<std::uint64_t> length;
    if (const std::optional<std::uint64_t> size = file->Size())
        length = options.offset < *size ? std::min(options.length, *size - options.offset) : 0;
    if (options.threads <= 1 || !length || *length <= options.rangeSize || !file->ReadsAtOffsets())
        return OnePass(*file, options);
    return TallyInRanges(std::move(file), path, AlongPlan(options.figures, options.offset, *length), options);
}

std::optional<AlongTally> TallyAlong(NativeFile file, const std::string& what, const AlongTallyOptions& options)
{
    InputFile input(file, what, options.control);
    AlongTallyOptions fromHere = options;
    fromHere.offset = 0;
    fromHere.length = ToTheEnd;
    return OnePass(input, fromHere);
}

std::optional<ByteCounts> TallyWholeFile(const std::filesystem::path& path, TallyControl* control, unsigned threads,
                                         std::uint64_t rangeSize)
{
    std::optional<AlongTally> tally = TallyAlong(path, {.figures = {},
                                                        .control = control,
                                                        .threads = threads,
                                                        .rangeSize = rangeSize,
                                                        .bufferSize = ReadBlockSize});
    if (!tally)
        return std::nullopt;
    return tally->counts;
}

std::optional<std::vector<Region>> FileRegions(const std::filesystem::path& path, TallyControl* control,
                                               unsigned threads)
{
    std::optional<AlongTally> tally =
        TallyAlong(path, {.figures = {.regions = true}, .control = control, .threads = threads});
    if (!tally)
        return std::nullopt;
    return std::move(tally->figures.regions);
}
