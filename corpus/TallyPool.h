// Tallies many inputs on a pool of threads, big regular files in ranges side
// by side, and hands over each input's counts in the order given.
#pragma once

#include "ByteTally.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

class TallyControl;

struct TallyOutcome;

// What an input's `finish` makes of its outcome on the thread that read it
// (its record, formatted), for the one thread that takes outcomes in order.
class TallyProduct {
public:
    virtual ~TallyProduct() = default;
};

// One input: a file by its name, or a source that only its own reader can
// read (standard input, say).
struct TallyInput {
    // As Arguments gives names: the thread that opens the file makes its
    // path, so that the thread adding a file per input only moves a string.
    std::string name;
    // When set, reads the whole input in one go with the buffer given,
    // instead of tallying the file `name`, and stops early once the control (if any)
    // is cancelled. Throws what TallyRange throws.
    std::function<ByteCounts(std::span<unsigned char> buffer, TallyControl* control)> read;
    // When set, called with the input and its outcome, whole, on the thread
    // whose part of it ended last: what it makes becomes the outcome's
    // `product`. The work of a file is then done where it is read, and the
    // thread that takes outcomes in order has only their products to hand on.
    std::function<std::unique_ptr<TallyProduct>(const TallyInput& input, const TallyOutcome& outcome)> finish = {};
};

// An input's counts, or the text of the error that stopped its tally.
struct TallyOutcome {
    std::optional<ByteCounts> counts;
    std::string error;
    std::unique_ptr<TallyProduct> product;  // what `finish` made
};

// A regular file larger than this is counted in ranges of this size, so that
// all threads share one big file. 1 GiB makes 32 ranges: two threads end
// within one range, a few milliseconds, of each other, while handing out a
// range costs microseconds.
inline constexpr std::uint64_t DefaultRangeSize = std::uint64_t{32} << 20;

struct TallyPoolOptions {
    unsigned jobs = 1;                          // threads at most
    std::uint64_t rangeSize = DefaultRangeSize;
    std::size_t bufferSize = RangeReadSize;     // one buffer per thread
    // Starts a thread; throws std::system_error when it cannot, and the pool
    // then goes on with those it has (with none, on the calling thread).
    std::function<std::jthread(std::function<void()>)> startThread = [](std::function<void()> work) {
        return std::jthread(std::move(work));
    };
};

// Tallies inputs as they are added, each as soon as a thread is free, and
// gives back their outcomes in the order added. Pipes, devices and readers
// are read sequentially, each by one thread; a big regular file is opened
// once and its ranges read through that one descriptor. However large the
// files, the memory used is a buffer per thread and the inputs held: an
// input is added only while there is room, outcomes being taken out
// meanwhile.
//
// Inputs may be added on one thread (the producer) while outcomes are taken
// out on another (the consumer); the threads that tally take no lock shared
// by all of them for a file: they claim inputs, and finish them, with
// atomic steps, and the producer and the consumer are woken only when they
// wait and there is enough for them to do.
class TallyPool {
public:
    explicit TallyPool(const TallyPoolOptions& options);
    // Stops: no tally starts any more, those under way are cancelled, and
    // the threads end before it returns.
    ~TallyPool();
    TallyPool(const TallyPool&) = delete;
    TallyPool& operator=(const TallyPool&) = delete;

    // The producer's side.
    // Whether an input added now stays within the number held before delivery.
    bool HasRoom() const;
    // Waits until there is room; false once the pool has stopped.
    bool WaitForRoom();
    void Add(TallyInput input);
    // No input is added after this: the consumer's wait for the next ends
    // once all are taken out.
    void Close();

    // The consumer's side: one thread, which alone starts more threads.
    // Whether an input added has not been taken out yet.
    bool Pending() const;
    // Whether the outcome of the first input not taken out is there already.
    bool NextIsDone() const;
    // Waits up to `time` for the first input not taken out to be done, or,
    // once closed, for there being none left; whether it is so.
    bool WaitNext(std::chrono::milliseconds time);
    // Waits for the first input not taken out to be done, and takes its outcome.
    TallyOutcome Next();
    // The first input not taken out, where one has been added.
    const TallyInput* NextInput() const;

    // Either side: no tally starts any more, those under way are cancelled,
    // and a producer waiting for room is let go.
    void Stop();

    // Any thread: runs `work` on the first of the pool's threads that is free
    // for it, before any input not started yet, so that a reader can share
    // one input's work with the threads that -j allows and no more. Work
    // that has not started when the pool stops never runs.
    void Beside(std::function<void()> work);

private:
    class Pool;
    std::unique_ptr<Pool> pool_;
};

// Tallies `inputs` and calls `deliver` on the calling thread with each
// input's index and outcome, in the inputs' order, each as soon as it and all
// before it are done. When `deliver` answers false, the run stops: no tally
// starts any more, and those under way are cancelled.
void TallyInOrder(const std::vector<TallyInput>& inputs, const TallyPoolOptions& options,
                  const std::function<bool(std::size_t index, TallyOutcome outcome)>& deliver);
