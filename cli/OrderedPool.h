// Worker threads that run numbered jobs and hand the results over in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// Runs jobs 0..count-1 on up to `threads` workers. A thread that the system
// cannot start means fewer workers; with none at all, each job runs on the
// caller's thread when its result is taken. Jobs must not throw.
template <typename Result>
class OrderedPool {
public:
    OrderedPool(std::size_t count, unsigned threads, std::function<Result(std::size_t)> job)
        : job_(std::move(job)), results_(count)
    {
        const std::size_t wanted = std::min<std::size_t>(threads, count);
        workers_.reserve(wanted);
        for (std::size_t w = 0; w < wanted; ++w) {
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // out of threads or memory for their stacks
            }
        }
    }
    ~OrderedPool() { Stop(); }  // then the workers are joined
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    std::size_t Workers() const { return workers_.size(); }

    // The result of job `index`, once it is done; each index once, never
    // after Stop.
    Result Take(std::size_t index)
    {
        if (workers_.empty())
            return job_(index);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return results_[index].has_value(); });
        Result result = std::move(*results_[index]);
        results_[index].reset();
        return result;
    }

    // No job starts after this; those running go on until they end (their
    // owner can make them end sooner).
    void Stop() { next_.store(results_.size()); }

private:
    void Work()
    {
        for (std::size_t i; (i = next_++) < results_.size();) {
            Result result = job_(i);
            const std::lock_guard lock(mutex_);
            results_[i] = std::move(result);
            done_.notify_all();
        }
    }

    std::function<Result(std::size_t)> job_;
    std::vector<std::optional<Result>> results_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::atomic<std::size_t> next_{0};
    std::vector<std::jthread> workers_;  // last: joined before the rest goes
};
