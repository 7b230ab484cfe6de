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

// What is known of an input that has been started and not yet delivered.
struct InputState {
    ByteCounts counts{};
    std::size_t tasksLeft = 0;
    std::optional<std::uint64_t> errorOffset;  // of the first range that failed
    std::string error;
};

class Pool {
public:
    Pool(const std::vector<TallyInput>& inputs, const TallyPoolOptions& options)
        : inputs_(inputs), options_(options),
          // Each input started holds its counts until it is delivered: a slow
          // first input must not let the others pile up without end.
          maxAhead_(std::max<std::size_t>(64, 4 * std::size_t{options.jobs}))
    {
        try {
            control_ = std::make_unique<TallyControl>();
        } catch (const std::system_error&) {
            // Without one, a reader cannot be interrupted when the pool stops early.
        }
    }

    ~Pool()
    {
        Stop();
        workers_.clear();  // joins them
    }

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

    // Starts the threads that the processors can keep busy, no more than
    // `jobs`. More are started only when the work stalls (see Outcome).
    void Start()
    {
        StartUpTo(std::min(std::max(1u, options_.jobs), std::max(1u, std::thread::hardware_concurrency())));
    }

    // Takes tasks until there are none left or the pool stops.
    void Work()
    {
        Buffer buffer(options_.bufferSize);
        while (RunOne(buffer, true)) {
        }
    }

    // Runs one task; false when there are none left. With `mayWait`, waits
    // while too many inputs are undelivered.
    bool RunOne(Buffer& buffer, bool mayWait)
    {
        std::optional<Task> task;
        {
            std::unique_lock lock(mutex_);
            task = Take(lock, mayWait);
        }
        if (!task)
            return false;
        if (task->whole)
            Split(*task);
        ByteCounts counts{};
        std::string error;
        try {
            const TallyInput& input = inputs_[task->input];
            if (input.read)
                counts = input.read(buffer.Get(), control_.get());
            else
                counts = Tally(input.path, {.offset = task->offset,
                                            .length = task->length,
                                            .control = control_.get(),
                                            .buffer = buffer.Get(),
                                            .shareWithReaders = true})
                             .value_or(ByteCounts{});
        } catch (const std::bad_alloc&) {
            error = FileErrorText("read", inputs_[task->input].path, std::make_error_code(std::errc::not_enough_memory));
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

    // Waits until input `index` is done, then takes its outcome out. Called
    // on the thread that made the pool, which alone starts threads: while it
    // waits, a time in which no task ends although one could start means
    // that the threads wait on their inputs (pipes, a slow disk or network)
    // rather than work, and twice as many are started, up to `jobs`. On
    // files that the processors count as fast as they can, no more threads
    // start than there are processors: hundreds of them, each taking a small
    // file in turn, spent more time waiting for each other than counting.
    TallyOutcome Outcome(std::size_t index)
    {
        if (workers_.empty())  // no thread could be started: work here until the input is done
            while (!Done(index) && RunOne(inlineBuffer_, false)) {
            }
        std::unique_lock lock(mutex_);
        for (;;) {
            const std::size_t finished = finished_;
            if (done_.wait_for(lock, StallTime, [&] { return DoneLocked(index); }))
                break;
            if (finished_ == finished && TaskWaiting() && workers_.size() < options_.jobs && !cannotStart_) {
                lock.unlock();
                StartUpTo(2 * static_cast<unsigned>(workers_.size()));
                lock.lock();
            }
        }
        const auto found = states_.find(index);
        TallyOutcome outcome;
        if (found->second.errorOffset)
            outcome.error = std::move(found->second.error);
        else
            outcome.counts = found->second.counts;
        states_.erase(found);
        delivered_ = index + 1;
        // One more input may start: one waiting thread is enough to start it.
        room_.notify_one();
        return outcome;
    }

    // Makes every thread end soon: no more tasks, and readers that wait are woken.
    void Stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            room_.notify_all();
            done_.notify_all();
        }
        if (control_)
            control_->Cancel();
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

    // Whether a thread asking for work now would get some.
    bool TaskWaiting() const
    {
        return !stopped_ && (!ranges_.empty() || (next_ < inputs_.size() && next_ < delivered_ + maxAhead_));
    }

    bool Done(std::size_t index)
    {
        const std::lock_guard lock(mutex_);
        return DoneLocked(index);
    }

    bool DoneLocked(std::size_t index) const
    {
        const auto found = states_.find(index);
        return found != states_.end() && found->second.tasksLeft == 0;
    }

    // Tasks go out in the inputs' order, the ranges of a split file one after
    // the other, so that the first undelivered input is always being worked on.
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
            if (next_ >= inputs_.size())
                return std::nullopt;
            if (mayWait && next_ >= delivered_ + maxAhead_) {
                room_.wait(lock);
                continue;
            }
            const std::size_t index = next_++;
            states_[index].tasksLeft = 1;
            return Task{index, 0, ToTheEnd, true};
        }
    }

    // A big regular file just started is cut into ranges: the thread that
    // took it reads the first, and the others go out before any new input,
    // so that the first undelivered input is always being worked on. The
    // file is examined outside the lock: with hundreds of threads on many
    // small files, examining them under it made them queue for it.
    void Split(Task& task)
    {
        const TallyInput& input = inputs_[task.input];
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
        room_.notify_all();  // threads waiting for room may read these
    }

    const std::vector<TallyInput>& inputs_;
    const TallyPoolOptions& options_;
    const std::size_t maxAhead_;
    std::unique_ptr<TallyControl> control_;

    std::mutex mutex_;
    // Waking only whom an event concerns: with hundreds of threads, waking
    // them all at each input done or delivered cost more than the work.
    std::condition_variable done_;  // the input to deliver next is done, or the pool stopped
    std::condition_variable room_;  // an input delivered, or the pool stopped
    bool stopped_ = false;
    std::size_t next_ = 0;       // the next input to start
    std::size_t delivered_ = 0;  // inputs delivered so far
    std::deque<Task> ranges_;    // ranges of split files, not yet taken
    std::map<std::size_t, InputState> states_;  // inputs started and not yet delivered
    std::size_t finished_ = 0;                  // tasks ended so far

    // Only the thread that made the pool touches these.
    Buffer inlineBuffer_{options_.bufferSize};
    bool cannotStart_ = false;
    std::vector<std::jthread> workers_;  // last, so that they end before the rest goes
};

}  // namespace

void TallyInOrder(const std::vector<TallyInput>& inputs, const TallyPoolOptions& options,
                  const std::function<bool(std::size_t index, TallyOutcome outcome)>& deliver)
{
    if (inputs.empty())
        return;
    Pool pool(inputs, options);  // stops and joins its threads when it goes, also when `deliver` throws
    pool.Start();
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (!deliver(i, pool.Outcome(i)))
            return;
}
