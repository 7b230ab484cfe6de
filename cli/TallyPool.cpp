#include "TallyPool.h"

#include "TallyControl.h"
#include "Texts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A piece of work: a range of an input, or all of it.
struct Task {
    std::size_t input;
    std::uint64_t offset;
    std::uint64_t length;
    bool whole = false;  // all of an input just started, which may yet be split
};

// What is known of an input that has been added and not yet taken out.
struct InputState {
    TallyInput input;
    ByteCounts counts{};
    std::size_t tasksLeft = 0;  // none before it starts
    std::optional<std::uint64_t> errorOffset;  // of the first range that failed
    std::string error;
};

// A thread's buffer, made when it is first needed and left uninitialised:
// threads that find no work cost no memory.
class Buffer {
public:
    explicit Buffer(std::size_t size) : size_(std::max<std::size_t>(1, size)) {}
    std::span<unsigned char> Get()
    {
        if (!data_)
            data_ = std::make_unique_for_overwrite<unsigned char[]>(size_);
        return {data_.get(), size_};
    }

private:
    std::size_t size_;
    std::unique_ptr<unsigned char[]> data_;
};

}  // namespace

class TallyPool::Pool {
public:
    explicit Pool(const TallyPoolOptions& options)
        : options_(options),
          // Each input added holds its counts until it is taken out: a slow
          // first input must not let the others pile up without end.
          maxAhead_(std::max<std::size_t>(64, 4 * std::size_t{options.jobs}))
    {
        try {
            control_ = std::make_unique<TallyControl>();
        } catch (const std::system_error&) {
            // Without one, a reader cannot be interrupted when the pool stops early.
        }
        // As many threads as the processors keep busy, no more than `jobs`.
        // More start only when the work stalls (see Next).
        StartUpTo(std::max(1u, std::thread::hardware_concurrency()));
    }

    ~Pool()
    {
        Stop();
        workers_.clear();  // joins them
    }

    bool HasRoom() const
    {
        const std::lock_guard lock(mutex_);
        return added_ - delivered_ < maxAhead_;
    }

    void Add(TallyInput input)
    {
        const std::lock_guard lock(mutex_);
        states_[added_++].input = std::move(input);
        work_.notify_one();
    }

    bool Pending() const
    {
        const std::lock_guard lock(mutex_);
        return delivered_ < added_;
    }

    bool NextIsDone() const
    {
        const std::lock_guard lock(mutex_);
        return delivered_ < added_ && DoneLocked(delivered_);
    }

    // Waits up to `time` until the next input is done. Called on the thread
    // that made the pool, which alone starts threads: while it waits, a
    // time in which no task ends although one could start means that the
    // threads wait on their inputs (pipes, a slow disk or network) rather
    // than work, and twice as many are started, up to `jobs`. On files that
    // the processors count as fast as they can, no more threads start than
    // there are processors: hundreds of them, each taking a small file in
    // turn, spent more time waiting for each other than counting.
    bool WaitNext(std::chrono::milliseconds time)
    {
        const std::size_t index = delivered_;  // only this thread changes it
        if (workers_.empty())  // no thread could be started: work here until the input is done
            while (!Done(index) && RunOne(inlineBuffer_, false)) {
            }
        const auto deadline = std::chrono::steady_clock::now() + time;
        std::unique_lock lock(mutex_);
        while (!DoneLocked(index)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            const std::size_t finished = finished_;
            if (done_.wait_until(lock, std::min(deadline, now + StallTime), [&] { return DoneLocked(index); }))
                break;
            if (finished_ == finished && TaskWaiting() && !cannotStart_ && workers_.size() < options_.jobs &&
                std::chrono::steady_clock::now() >= now + StallTime) {
                lock.unlock();
                StartUpTo(2 * static_cast<unsigned>(workers_.size()));
                lock.lock();
            }
        }
        return true;
    }

    // Waits until the next input is done, then takes its outcome out.
    TallyOutcome Next()
    {
        while (!WaitNext(std::chrono::hours(1))) {
        }
        const std::size_t index = delivered_;
        const std::lock_guard lock(mutex_);
        const auto found = states_.find(index);
        TallyOutcome outcome;
        if (found->second.errorOffset)
            outcome.error = std::move(found->second.error);
        else
            outcome.counts = found->second.counts;
        states_.erase(found);
        delivered_ = index + 1;
        return outcome;
    }

private:
    // How long the work may go without a task ending before more threads start.
    static constexpr std::chrono::milliseconds StallTime{50};

    // Starts threads until there are `count`, at most `jobs`; after a thread
    // cannot be started, the pool goes on with those it has.
    void StartUpTo(unsigned count)
    {
        count = std::min(count, std::max(1u, options_.jobs));
        while (workers_.size() < count && !cannotStart_) {
            try {
                workers_.push_back(options_.startThread([this] { Work(); }));
            } catch (const std::system_error&) {
                cannotStart_ = true;  // fewer threads, not none of the work
            }
        }
    }

    // Makes every thread end soon: no more tasks, and readers that wait are woken.
    void Stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            work_.notify_all();
        }
        if (control_)
            control_->Cancel();
    }

    // Takes tasks until the pool stops.
    void Work()
    {
        Buffer buffer(options_.bufferSize);
        while (RunOne(buffer, true)) {
        }
    }

    // Runs one task; false when the pool stops, or without `mayWait` when
    // there is no task to run.
    bool RunOne(Buffer& buffer, bool mayWait)
    {
        std::optional<Task> task;
        const TallyInput* input = nullptr;
        {
            std::unique_lock lock(mutex_);
            task = Take(lock, mayWait);
            if (!task)
                return false;
            input = &states_.at(task->input).input;  // stays until the input is taken out
        }
        if (task->whole)
            Split(*task, *input);
        ByteCounts counts{};
        std::string error;
        try {
            if (input->read)
                counts = input->read(buffer.Get(), control_.get());
            else
                counts = Tally(input->path, {.offset = task->offset,
                                             .length = task->length,
                                             .control = control_.get(),
                                             .buffer = buffer.Get(),
                                             .shareWithReaders = true})
                             .value_or(ByteCounts{});
        } catch (const std::bad_alloc&) {
            error = FileErrorText("read", input->path, std::make_error_code(std::errc::not_enough_memory));
        } catch (const std::exception& e) {
            error = e.what();
        }
        const std::lock_guard lock(mutex_);
        InputState& state = states_.at(task->input);
        if (error.empty()) {
            AddCounts(state.counts, counts);
        } else if (!state.errorOffset || task->offset < *state.errorOffset) {
            state.errorOffset = task->offset;  // the error nearest the start, whichever range ends first
            state.error = std::move(error);
        }
        ++finished_;
        // Only the deliverer waits for an input to be done, and only for the next.
        if (--state.tasksLeft == 0 && task->input == delivered_)
            done_.notify_one();
        return true;
    }

    bool Done(std::size_t index) const
    {
        const std::lock_guard lock(mutex_);
        return DoneLocked(index);
    }

    bool DoneLocked(std::size_t index) const
    {
        const auto found = states_.find(index);
        return index < next_ && found != states_.end() && found->second.tasksLeft == 0;
    }

    // Whether a thread asking for work now would get some.
    bool TaskWaiting() const
    {
        return !stopped_ && (!ranges_.empty() || next_ < added_);
    }

    // Tasks go out in the inputs' order, the ranges of a split file one after
    // the other, so that the first input not taken out is always being worked on.
    std::optional<Task> Take(std::unique_lock<std::mutex>& lock, bool mayWait)
    {
        for (;;) {
            if (stopped_)
                return std::nullopt;
            if (!ranges_.empty()) {
                const Task task = ranges_.front();
                ranges_.pop_front();
                return task;
            }
            if (next_ < added_) {
                const std::size_t index = next_++;
                states_.at(index).tasksLeft = 1;
                return Task{index, 0, ToTheEnd, true};
            }
            if (!mayWait)
                return std::nullopt;
            work_.wait(lock);
        }
    }

    // A big regular file just started is cut into ranges: the thread that
    // took it reads the first, and the others go out before any new input.
    // The file is examined outside the lock: with hundreds of threads on
    // many small files, examining them under it made them queue for it.
    void Split(Task& task, const TallyInput& input)
    {
        if (input.read)
            return;
        // Only a hint: errors, and files that change meanwhile, are the tally's to meet.
        std::error_code error;
        const bool regular = std::filesystem::is_regular_file(input.path, error);
        const std::uintmax_t size = regular ? std::filesystem::file_size(input.path, error) : 0;
        if (!regular || error || size <= options_.rangeSize)
            return;
        task.length = options_.rangeSize;
        const std::lock_guard lock(mutex_);
        states_.at(task.input).tasksLeft = static_cast<std::size_t>((size - 1) / options_.rangeSize + 1);
        for (std::uint64_t offset = options_.rangeSize; offset < size; offset += options_.rangeSize)
            // The last range takes whatever the file has grown by.
            ranges_.push_back({task.input, offset, size - offset <= options_.rangeSize ? ToTheEnd : options_.rangeSize});
        work_.notify_all();  // threads waiting for work may read these
    }

    const TallyPoolOptions options_;
    const std::size_t maxAhead_;
    std::unique_ptr<TallyControl> control_;

    mutable std::mutex mutex_;
    // Waking only whom an event concerns: with hundreds of threads, waking
    // them all at each input done or delivered cost more than the work.
    std::condition_variable done_;  // the input to take out next is done
    std::condition_variable work_;  // an input added, ranges to read, or the pool stopped
    bool stopped_ = false;
    std::size_t added_ = 0;      // inputs added so far
    std::size_t next_ = 0;       // the next input to start
    std::size_t delivered_ = 0;  // inputs taken out so far
    std::deque<Task> ranges_;    // ranges of split files, not yet taken
    std::map<std::size_t, InputState> states_;  // inputs added and not yet taken out
    std::size_t finished_ = 0;                  // tasks ended so far

    // Only the thread that made the pool touches these.
    Buffer inlineBuffer_{options_.bufferSize};
    bool cannotStart_ = false;
    std::vector<std::jthread> workers_;  // last, so that they end before the rest goes
};

TallyPool::TallyPool(const TallyPoolOptions& options) : pool_(std::make_unique<Pool>(options)) {}
TallyPool::~TallyPool() = default;
bool TallyPool::HasRoom() const { return pool_->HasRoom(); }
void TallyPool::Add(TallyInput input) { pool_->Add(std::move(input)); }
bool TallyPool::Pending() const { return pool_->Pending(); }
bool TallyPool::NextIsDone() const { return pool_->NextIsDone(); }
bool TallyPool::WaitNext(std::chrono::milliseconds time) { return pool_->WaitNext(time); }
TallyOutcome TallyPool::Next() { return pool_->Next(); }

void TallyInOrder(const std::vector<TallyInput>& inputs, const TallyPoolOptions& options,
                  const std::function<bool(std::size_t index, TallyOutcome outcome)>& deliver)
{
    if (inputs.empty())
        return;
    TallyPool pool(options);  // stops and joins its threads when it goes, also when `deliver` throws
    std::size_t delivered = 0;
    for (const TallyInput& input : inputs) {
        while (!pool.HasRoom())
            if (!deliver(delivered++, pool.Next()))
                return;
        pool.Add(input);
    }
    while (pool.Pending())
        if (!deliver(delivered++, pool.Next()))
            return;
}
