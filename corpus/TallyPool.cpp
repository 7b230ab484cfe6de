#include "TallyPool.h"

#include "Arguments.h"
#include "InputFile.h"
#include "TallyControl.h"
#include "System.h"
#include "Texts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A piece of work: an input just claimed, which may yet be split, a range
// of a big file opened already, or work that a reader gave to the pool.
struct Task {
    std::size_t input;
    std::uint64_t offset = 0;
    std::uint64_t length = ToTheEnd;
    std::shared_ptr<InputFile> file;  // a range's: the file, opened once for all its ranges
    std::function<void()> beside = {};
};

// The place of one input from its adding to its taking out. Places are used
// in turn: input i has place i % capacity, and the producer reuses a place
// only once the consumer has taken its input out.
struct Slot {
    TallyInput input;
    std::atomic<std::size_t> tasksLeft{0};
    std::mutex join;  // the ranges of a split file join their parts under it
    std::optional<std::uint64_t> errorOffset;  // of the first range that failed
    std::string error;
    TallyOutcome outcome;  // its counts are summed here as the parts end
    std::atomic<bool> done{false};
};

// A hint to the processor that this thread waits in a loop.
void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

class TallyPool::Pool {
public:
    explicit Pool(const TallyPoolOptions& options)
        : options_(options),
          // Each input added holds its counts until it is taken out: a slow
          // first input must not let the others pile up without end. Room
          // for a few hundred lets the consumer take them in batches, and
          // room for one per thread allowed keeps every thread that waits
          // for its input busy (see Window: -j 1024 holding four inputs per
          // thread allowed was 1.75 times slower than -j 64 on 100,000 small
          // files).
          capacity_(std::max<std::size_t>(256, std::size_t{options.jobs} + 64)),
          batch_(std::min<std::size_t>(64, capacity_ / 4)),
          slots_(std::make_unique<Slot[]>(capacity_))
    {
        try {
            control_ = std::make_unique<TallyControl>();
        } catch (const std::system_error&) {
            // Without one, a reader cannot be interrupted when the pool stops early.
        }
        // As many threads as the processors keep busy, no more than `jobs`.
        // More start only when the work stalls (see WaitNext).
        StartUpTo(AvailableProcessors());
    }

    ~Pool()
    {
        Stop();
        workers_.clear();  // joins them
    }

    bool HasRoom() const
    {
        return added_.load(std::memory_order_relaxed) - delivered_.load() < Window();
    }

    bool WaitForRoom()
    {
        if (!HasRoom()) {
            std::unique_lock lock(roomMutex_);
            producerWaits_.store(true);
            room_.wait(lock, [&] { return stopped_.load() || HasRoom(); });
            producerWaits_.store(false);
        }
        return !stopped_.load();
    }

    void Add(TallyInput input)
    {
        const std::size_t index = added_.load(std::memory_order_relaxed);
        Slot& slot = slots_[index % capacity_];
        slot.input = std::move(input);
        slot.tasksLeft.store(1, std::memory_order_relaxed);
        added_.store(index + 1);
        // The producer wakes a sleeping thread only when none is awake: the
        // threads awake take the next input as they end their own, and wake
        // another when inputs pile up (see Take). Waking one for each input
        // cost the producer more than a file's work.
        if (const unsigned sleeping = sleepers_.load(); sleeping > 0 && sleeping == running_.load())
            WakeWorker();
        if (awaited_.load() == index + 1 && workers_.empty())
            WakeConsumer(true);  // it does the work itself
    }

    void Close()
    {
        closed_.store(true);
        WakeConsumer(true);
    }

    bool Pending() const
    {
        return delivered_.load(std::memory_order_relaxed) < added_.load();
    }

    bool NextIsDone() const { return Done(delivered_.load(std::memory_order_relaxed)); }

    const TallyInput* NextInput() const
    {
        const std::size_t index = delivered_.load(std::memory_order_relaxed);
        return index < added_.load() ? &slots_[index % capacity_].input : nullptr;
    }

    // Waits up to `time` until the next input is done. Called on the one
    // thread that takes outcomes out, which alone starts threads once the
    // pool is made: while it waits, a time in which no task ends although
    // one could start means that the threads wait on their inputs (pipes, a
    // slow disk or network) rather than work, and twice as many are started,
    // up to `jobs`. On files that the processors count as fast as they can,
    // no more threads start than there are processors: hundreds of them,
    // each taking a small file in turn, spent more time waiting for each
    // other than counting.
    bool WaitNext(std::chrono::milliseconds time)
    {
        const std::size_t index = delivered_.load(std::memory_order_relaxed);
        const auto deadline = std::chrono::steady_clock::now() + time;
        for (;;) {
            if (workers_.empty())  // no thread could be started: work here until the input is done
                while (!Settled(index) && RunOne(inlineBuffer_, false)) {
                }
            if (Settled(index))
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            const std::size_t finished = finished_.load();
            {
                std::unique_lock lock(doneMutex_);
                awaited_.store(index + 1);
                done_.wait_until(lock, std::min(deadline, now + StallTime), [&] { return Settled(index); });
                awaited_.store(0);
            }
            // Inputs left waiting for a sleeping thread while the awake ones
            // read slowly: one more wakes.
            if (!Settled(index) && WorkWaiting() && sleepers_.load() > 0)
                WakeWorker();
            if (!Settled(index) && finished_.load() == finished && WorkWaiting() && !cannotStart_ &&
                workers_.size() < options_.jobs && std::chrono::steady_clock::now() >= now + StallTime)
                StartUpTo(2 * static_cast<unsigned>(workers_.size()));
        }
    }

    // Waits until the next input is done, then takes its outcome out.
    TallyOutcome Next()
    {
        while (!WaitNext(std::chrono::hours(1))) {
        }
        const std::size_t index = delivered_.load(std::memory_order_relaxed);
        Slot& slot = slots_[index % capacity_];
        TallyOutcome outcome = std::move(slot.outcome);
        slot.outcome = {};
        // The input's name is freed by the producer, which made it, when it
        // reuses the place: freeing memory of another thread cost the
        // consumer a lock for each input.
        slot.done.store(false, std::memory_order_relaxed);
        delivered_.store(index + 1);
        // The producer, waiting for room, is let go once there is room for a batch.
        if (producerWaits_.load() && added_.load() - (index + 1) <= Window() - batch_) {
            { const std::lock_guard lock(roomMutex_); }
            room_.notify_one();
        }
        return outcome;
    }

    void Beside(std::function<void()> work)
    {
        {
            const std::lock_guard lock(mutex_);
            ranges_.push_back({0, 0, 0, nullptr, std::move(work)});
            rangesWaiting_.store(ranges_.size());
        }
        work_.notify_one();
    }

    void WakeWorker()
    {
        { const std::lock_guard lock(mutex_); }
        work_.notify_one();
    }

    // Makes every thread end soon: no more tasks, and readers that wait are woken.
    void Stop()
    {
        stopped_.store(true);
        { const std::lock_guard lock(mutex_); }
        work_.notify_all();
        { const std::lock_guard lock(roomMutex_); }
        room_.notify_all();
        { const std::lock_guard lock(doneMutex_); }
        done_.notify_all();
        if (control_)
            control_->Cancel();
    }

private:
    // How long the work may go without a task ending before more threads start.
    static constexpr std::chrono::milliseconds StallTime{50};
    // How long a thread that finds no work looks for more before it sleeps:
    // long enough for the producer to add the next small file, short next
    // to the sleep and wake it saves.
    static constexpr std::chrono::microseconds SpinTime{50};
    // Inputs not taken yet that make a thread wake a sleeping one.
    static constexpr std::size_t WakeBacklog = 4;

    // Starts threads until there are `count`, at most `jobs`; after a thread
    // cannot be started, the pool goes on with those it has.
    void StartUpTo(unsigned count)
    {
        count = std::min(count, std::max(1u, options_.jobs));
        while (workers_.size() < count && !cannotStart_) {
            running_.fetch_add(1);  // before it can sleep, so that the producer counts it
            try {
                workers_.push_back(options_.startThread([this] { Work(); }));
            } catch (const std::system_error&) {
                running_.fetch_sub(1);
                cannotStart_ = true;  // fewer threads, not none of the work
            }
        }
    }

    // Takes tasks until the pool stops.
    void Work()
    {
        ReadBuffer buffer(options_.bufferSize);
        while (RunOne(buffer, true)) {
        }
    }

    // Runs one task; false when the pool stops, or without `mayWait` when
    // there is no task to run.
    bool RunOne(ReadBuffer& buffer, bool mayWait)
    {
        std::optional<Task> task = Take(mayWait);
        if (!task)
            return false;
        if (task->beside) {
            task->beside();  // ends at once where its reader is done
            return true;
        }
        Slot& slot = slots_[task->input % capacity_];
        const TallyInput& input = slot.input;  // stays until the input is taken out
        bool split = task->file != nullptr;
        ByteCounts counts{};
        std::string error;
        try {
            if (input.read) {
                counts = input.read(buffer.Get(), control_.get());
            } else {
                std::shared_ptr<InputFile> file = task->file;
                if (!file) {
                    // Opened once: its size comes from the descriptor, and
                    // every range of it is read through that descriptor.
                    file = std::make_shared<InputFile>(PathOf(input.name), control_.get(), InputFile::Sharing::Readers);
                    split = Split(*task, slot, file);
                }
                counts = Tally(*file, {.offset = task->offset,
                                       .length = task->length,
                                       .control = control_.get(),
                                       .buffer = buffer.Get()})
                             .value_or(ByteCounts{});
            }
        } catch (const std::bad_alloc&) {
            error = FileErrorText("read", PathOf(input.name), std::make_error_code(std::errc::not_enough_memory));
        } catch (const std::exception& e) {
            error = e.what();
        }
        Complete(*task, slot, split, counts, std::move(error));
        return true;
    }

    // A big regular file just opened is cut into ranges: the thread that
    // opened it reads the first, and the others go out before any new input.
    bool Split(Task& task, Slot& slot, const std::shared_ptr<InputFile>& file)
    {
        const std::optional<std::uint64_t> size = file->Size();
        if (!size || *size <= options_.rangeSize || !file->ReadsAtOffsets())
            return false;
        task.length = options_.rangeSize;
        slot.tasksLeft.fetch_add(static_cast<std::size_t>((*size - 1) / options_.rangeSize));
        {
            const std::lock_guard lock(mutex_);
            for (std::uint64_t offset = options_.rangeSize; offset < *size; offset += options_.rangeSize)
                // The last range takes whatever the file has grown by.
                ranges_.push_back({task.input, offset,
                                   *size - offset <= options_.rangeSize ? ToTheEnd : options_.rangeSize, file});
            rangesWaiting_.store(ranges_.size());
        }
        work_.notify_all();  // threads waiting for work may read these
        return true;
    }

    // Adds a task's part to its input; the thread whose part is the last
    // finishes the input.
    void Complete(const Task& task, Slot& slot, bool split, const ByteCounts& counts, std::string error)
    {
        {
            std::unique_lock<std::mutex> lock;
            if (split)
                lock = std::unique_lock(slot.join);
            if (error.empty()) {
                if (slot.outcome.counts)
                    AddCounts(*slot.outcome.counts, counts);
                else
                    slot.outcome.counts = counts;
            } else if (!slot.errorOffset || task.offset < *slot.errorOffset) {
                slot.errorOffset = task.offset;  // the error nearest the start, whichever range ends first
                slot.error = std::move(error);
            }
        }
        finished_.fetch_add(1);
        if (slot.tasksLeft.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        TallyOutcome& outcome = slot.outcome;
        if (slot.errorOffset) {
            outcome.error = std::move(slot.error);
            outcome.counts.reset();
        }
        slot.errorOffset.reset();
        slot.error.clear();
        if (slot.input.finish) {
            try {
                outcome.product = slot.input.finish(slot.input, outcome);
            } catch (const std::exception& e) {
                if (outcome.error.empty())
                    outcome.error = e.what();
                outcome.counts.reset();
            }
        }
        // What they hold goes here, not on the consumer, which every input
        // passes; the name stays, as the consumer names the input it waits
        // for, until the producer puts the next input in its place.
        slot.input.read = nullptr;
        slot.input.finish = nullptr;
        doneCount_.fetch_add(1);  // first: the consumer may take the input out at once
        slot.done.store(true);
        WakeConsumer(false);
    }

    // Wakes the consumer where it waits for an input that is done: for a
    // batch of them, or when the threads have nothing else to take (so that
    // none waits behind a slow input that comes later); at once when asked.
    void WakeConsumer(bool now)
    {
        const std::size_t awaited = awaited_.load();
        if (awaited == 0)
            return;
        if (!now) {
            if (!Done(awaited - 1))
                return;
            if (doneCount_.load() - (awaited - 1) < batch_ && WorkWaiting())
                return;
        }
        { const std::lock_guard lock(doneMutex_); }
        done_.notify_one();
    }

    // The inputs held at most now: a few hundred, and one for each thread
    // started. Threads beyond the processors start only for inputs that
    // keep them waiting, and each needs an input of its own; on files that
    // the processors count, more held only took the inputs out of the
    // processor's cache before the consumer reached them.
    std::size_t Window() const
    {
        return std::min(capacity_, std::max<std::size_t>(256, std::size_t{running_.load()} + 64));
    }

    bool Done(std::size_t index) const
    {
        return index < added_.load() && slots_[index % capacity_].done.load();
    }

    // Whether the input `index` is done, or none will come as the pool is closed.
    bool Settled(std::size_t index) const
    {
        return Done(index) || (closed_.load() && index >= added_.load());
    }

    // Whether a thread asking for work now would get some.
    bool WorkWaiting() const
    {
        return !stopped_.load() && (rangesWaiting_.load() > 0 || next_.load() < added_.load());
    }

    // Tasks go out in the inputs' order, the ranges of a split file one after
    // the other, so that the first input not taken out is always being
    // worked on. A thread that finds none spins a little (one at a time)
    // before it sleeps.
    std::optional<Task> Take(bool mayWait)
    {
        for (;;) {
            if (stopped_.load())
                return std::nullopt;
            if (rangesWaiting_.load() > 0) {
                const std::lock_guard lock(mutex_);
                if (!ranges_.empty()) {
                    Task task = std::move(ranges_.front());
                    ranges_.pop_front();
                    rangesWaiting_.store(ranges_.size());
                    return task;
                }
            }
            std::size_t index = next_.load();
            while (index < added_.load())
                if (next_.compare_exchange_weak(index, index + 1)) {
                    if (added_.load() - index > WakeBacklog && sleepers_.load() > 0)
                        WakeWorker();  // more inputs wait than the threads awake take soon
                    return Task{index, 0, ToTheEnd, nullptr};
                }
            if (!mayWait)
                return std::nullopt;
            if (spinners_.fetch_add(1) == 0) {
                const auto until = std::chrono::steady_clock::now() + SpinTime;
                do {
                    for (int i = 0; i < 64 && !WorkWaiting(); ++i)
                        Pause();
                } while (!WorkWaiting() && !stopped_.load() && std::chrono::steady_clock::now() < until);
            }
            spinners_.fetch_sub(1);
            if (WorkWaiting())
                continue;
            std::unique_lock lock(mutex_);
            sleepers_.fetch_add(1);
            work_.wait(lock, [&] { return stopped_.load() || WorkWaiting(); });
            sleepers_.fetch_sub(1);
        }
    }

    const TallyPoolOptions options_;
    const std::size_t capacity_;  // places for inputs added and not taken out
    const std::size_t batch_;     // done inputs that wake the consumer
    std::unique_ptr<TallyControl> control_;
    std::unique_ptr<Slot[]> slots_;

    std::atomic<std::size_t> added_{0};      // inputs added so far (the producer)
    std::atomic<std::size_t> next_{0};       // the next input to claim (the threads)
    std::atomic<std::size_t> delivered_{0};  // inputs taken out so far (the consumer)
    std::atomic<std::size_t> doneCount_{0};  // inputs done so far
    std::atomic<std::size_t> finished_{0};   // tasks ended so far
    std::atomic<bool> stopped_{false};
    std::atomic<bool> closed_{false};

    // Threads waiting for work sleep under this; it also guards the ranges.
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::deque<Task> ranges_;  // ranges of split files and work beside, not yet taken
    std::atomic<std::size_t> rangesWaiting_{0};
    std::atomic<unsigned> sleepers_{0};
    std::atomic<unsigned> running_{0};  // threads started
    std::atomic<unsigned> spinners_{0};

    // The consumer waits for the next input under this, saying which in `awaited_` (index + 1).
    std::mutex doneMutex_;
    std::condition_variable done_;
    std::atomic<std::size_t> awaited_{0};

    // The producer waits for room under this.
    std::mutex roomMutex_;
    std::condition_variable room_;
    std::atomic<bool> producerWaits_{false};

    // Only the consumer touches these once the pool is made.
    ReadBuffer inlineBuffer_{options_.bufferSize};
    bool cannotStart_ = false;
    std::vector<std::jthread> workers_;  // last, so that they end before the rest goes
};

TallyPool::TallyPool(const TallyPoolOptions& options) : pool_(std::make_unique<Pool>(options)) {}
TallyPool::~TallyPool() = default;
bool TallyPool::HasRoom() const { return pool_->HasRoom(); }
bool TallyPool::WaitForRoom() { return pool_->WaitForRoom(); }
void TallyPool::Add(TallyInput input) { pool_->Add(std::move(input)); }
void TallyPool::Close() { pool_->Close(); }
bool TallyPool::Pending() const { return pool_->Pending(); }
bool TallyPool::NextIsDone() const { return pool_->NextIsDone(); }
bool TallyPool::WaitNext(std::chrono::milliseconds time) { return pool_->WaitNext(time); }
TallyOutcome TallyPool::Next() { return pool_->Next(); }
const TallyInput* TallyPool::NextInput() const { return pool_->NextInput(); }
void TallyPool::Stop() { pool_->Stop(); }
void TallyPool::Beside(std::function<void()> work) { pool_->Beside(std::move(work)); }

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
    pool.Close();
    while (pool.Pending())
        if (!deliver(delivered++, pool.Next()))
            return;
}
