#include "TallyPool.h"
#include "TallyControl.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint64_t RangeSize = 4096;  // small, so that small files make many ranges

ByteCounts CountsOf(const Bytes& bytes)
{
    ByteCounts counts{};
    for (unsigned char b : bytes)
        ++counts[b];
    return counts;
}

using TallyPoolTest = TestFolder;

struct Delivered {
    std::vector<std::size_t> order;
    std::vector<TallyOutcome> outcomes;
};

Delivered TallyAll(const std::vector<TallyInput>& inputs, const TallyPoolOptions& options)
{
    Delivered delivered;
    TallyInOrder(inputs, options, [&](std::size_t index, TallyOutcome outcome) {
        delivered.order.push_back(index);
        delivered.outcomes.push_back(std::move(outcome));
        return true;
    });
    return delivered;
}

// Starts the first `limit` threads asked for, and then fails as a system out of threads does.
std::function<std::jthread(std::function<void()>)> StartAtMost(unsigned limit)
{
    auto started = std::make_shared<unsigned>(0);
    return [started, limit](std::function<void()> work) {
        if (++*started > limit)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::jthread(std::move(work));
    };
}

// Whatever the threads, the ranges and the buffer, every input gets its own
// counts or its own error, in the order given.
TEST_F(TallyPoolTest, EachInputGetsItsCountsOrItsErrorInOrder)
{
    std::mt19937 generator(5);
    auto random = [&](std::size_t size) {
        Bytes bytes(size);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(generator());
        return bytes;
    };
    struct Expected {
        std::optional<ByteCounts> counts;
        std::string error;
    };
    std::vector<TallyInput> inputs;
    std::vector<Expected> expected;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, RangeSize - 1, RangeSize, RangeSize + 1,
                                   3 * RangeSize, 5 * RangeSize + 7}) {
        const Bytes bytes = random(size);
        inputs.push_back({Write("size" + std::to_string(size), bytes), {}});
        expected.push_back({CountsOf(bytes), {}});
    }
    inputs.push_back({dir_ / "missing", {}});
    expected.push_back({std::nullopt, "Cannot open file \"" + (dir_ / "missing").native() +
                                          "\". No such file or directory"});
    inputs.push_back({dir_, {}});
    expected.push_back({std::nullopt, "Cannot open file \"" + dir_.native() + "\". Is a directory"});
    const Bytes piped = random(3 * RangeSize + 1);
    inputs.push_back({"reader", [&](std::span<unsigned char>, TallyControl*) { return CountsOf(piped); }});
    expected.push_back({CountsOf(piped), {}});
    inputs.push_back({"failing reader", [](std::span<unsigned char>, TallyControl*) -> ByteCounts {
                          throw std::runtime_error("Cannot read file \"-\". Broken");
                      }});
    expected.push_back({std::nullopt, "Cannot read file \"-\". Broken"});

    for (const unsigned jobs : {1u, 2u, 7u}) {
        for (const unsigned threadsThatStart : {jobs, 1u, 0u}) {
            for (const std::size_t bufferSize : {std::size_t{1000}, RangeReadSize}) {
                SCOPED_TRACE(testing::Message() << "-j " << jobs << ", " << threadsThatStart
                                                << " threads started, buffer " << bufferSize);
                TallyPoolOptions options;
                options.jobs = jobs;
                options.rangeSize = RangeSize;
                options.bufferSize = bufferSize;
                options.startThread = StartAtMost(threadsThatStart);
                const Delivered delivered = TallyAll(inputs, options);
                ASSERT_EQ(delivered.outcomes.size(), inputs.size());
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    SCOPED_TRACE(inputs[i].name);
                    EXPECT_EQ(delivered.order[i], i);
                    EXPECT_EQ(delivered.outcomes[i].counts, expected[i].counts);
                    EXPECT_EQ(delivered.outcomes[i].error, expected[i].error);
                }
            }
        }
    }
}

// A first input that takes its time must not let the others run ahead
// without end: each one started holds its counts until it is delivered.
TEST_F(TallyPoolTest, ASlowFirstInputHoldsTheOthersBack)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<std::size_t> started{0};
    std::vector<TallyInput> inputs;
    inputs.push_back({"slow", [released](std::span<unsigned char>, TallyControl*) {
                          released.wait();
                          return ByteCounts{};
                      }});
    const std::size_t count = 5000;
    for (std::size_t i = 1; i < count; ++i)
        inputs.push_back({"quick", [&started](std::span<unsigned char>, TallyControl*) {
                              ++started;
                              return ByteCounts{};
                          }});
    TallyPoolOptions options;
    options.jobs = 4;
    std::size_t delivered = 0;
    std::thread releaser([&] {
        std::size_t seen = ~std::size_t{0};
        while (seen != started.load()) {  // until the pool stops starting inputs
            seen = started.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_LT(seen, count / 10) << "inputs started while the first was not done";
        release.set_value();
    });
    TallyInOrder(inputs, options, [&](std::size_t index, TallyOutcome) {
        EXPECT_EQ(index, delivered++);
        return true;
    });
    releaser.join();
    EXPECT_EQ(delivered, count);
}

// Inputs that keep their threads waiting (pipes whose writers wait for
// each other, say) get as many threads as -j allows, though on files that
// the processors keep busy no more start than there are processors.
TEST_F(TallyPoolTest, InputsThatWaitGetEveryThreadAllowed)
{
    const unsigned jobs = 2 * std::max(1u, std::thread::hardware_concurrency()) + 3;
    std::mutex mutex;
    std::condition_variable allHere;
    unsigned here = 0;
    bool gaveUp = false;
    // Each reader ends only once all of them are being read at once.
    auto meet = [&](std::span<unsigned char>, TallyControl*) {
        std::unique_lock lock(mutex);
        ++here;
        allHere.notify_all();
        gaveUp = gaveUp || !allHere.wait_for(lock, std::chrono::seconds(5), [&] { return here == jobs || gaveUp; });
        allHere.notify_all();
        if (gaveUp)
            throw std::runtime_error("only " + std::to_string(here) + " read at once");
        return ByteCounts{};
    };
    const std::vector<TallyInput> inputs(jobs, TallyInput{"waiting", meet});
    TallyPoolOptions options;
    options.jobs = jobs;
    const Delivered delivered = TallyAll(inputs, options);
    ASSERT_EQ(delivered.outcomes.size(), inputs.size());
    for (const TallyOutcome& outcome : delivered.outcomes)
        EXPECT_EQ(outcome.error, "");
}

// When the caller's hand-over fails or asks to stop (nobody reads the output
// any more), the pool stops its threads, also one that waits for a pipe that
// never delivers.
TEST_F(TallyPoolTest, AFailingOrStoppingHandOverStopsEveryThread)
{
    int silent[2];
    ASSERT_EQ(::pipe(silent), 0);
    const std::vector<TallyInput> inputs = {
        {Write("first", {1, 2, 3}), {}},
        {"/proc/self/fd/" + std::to_string(silent[0]), {}},
    };
    TallyPoolOptions options;
    options.jobs = 2;
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws ? "throws" : "answers false");
        std::size_t delivered = 0;
        auto ran = std::async(std::launch::async, [&] {
            TallyInOrder(inputs, options, [&](std::size_t, TallyOutcome) -> bool {
                ++delivered;
                if (throws)
                    throw std::runtime_error("output closed");
                return false;
            });
        });
        ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a thread was left waiting";
        if (throws)
            EXPECT_THROW(ran.get(), std::runtime_error);
        else
            EXPECT_NO_THROW(ran.get());
        EXPECT_EQ(delivered, 1u);
    }
    ::close(silent[0]);
    ::close(silent[1]);
}

// A big file whose name is given to another file while its ranges are read
// (`mv B A` during a run over A) is counted whole as the one file opened:
// every range comes from it, never some from one file and some from the other.
TEST_F(TallyPoolTest, AFileReplacedWhileItsRangesAreReadIsCountedAsTheFileOpened)
{
    const std::size_t size = 256 * RangeSize;
    const fs::path zeros = Write("zeros", Bytes(size, 0)), ones = Write("ones", Bytes(size, 0xff));
    const fs::path name = dir_ / "counted", next = dir_ / "next";
    fs::copy_file(zeros, name);
    std::atomic<bool> done{false};
    std::jthread swapper([&] {
        for (std::size_t i = 0; !done.load(); ++i) {
            fs::remove(next);
            fs::create_hard_link(i % 2 ? zeros : ones, next);
            fs::rename(next, name);
        }
    });
    TallyPoolOptions options;
    options.jobs = 4;
    options.rangeSize = RangeSize;
    options.bufferSize = 1000;
    for (int run = 0; run < 20; ++run) {
        const Delivered delivered = TallyAll(std::vector<TallyInput>(4, TallyInput{name, {}}), options);
        for (const TallyOutcome& outcome : delivered.outcomes) {
            ASSERT_TRUE(outcome.counts) << outcome.error;
            EXPECT_TRUE((*outcome.counts)[0] == size || (*outcome.counts)[0xff] == size)
                << "run " << run << ": " << (*outcome.counts)[0] << " zeros and " << (*outcome.counts)[0xff]
                << " 0xff bytes";
        }
    }
    done = true;
}

// What an input's finish makes is made once, on a thread of the pool, with
// the input's whole outcome, and handed over with it.
TEST_F(TallyPoolTest, EachInputIsFinishedOnceWithItsWholeOutcome)
{
    struct Made final : TallyProduct {
        std::optional<ByteCounts> counts;
        std::string error;
        std::thread::id thread;
    };
    const Bytes bytes(5 * RangeSize + 7, 3);
    const std::vector<fs::path> paths = {Write("big", bytes), dir_ / "missing", Write("small", {1, 2})};
    std::atomic<int> finished{0};
    for (const unsigned threads : {4u, 0u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads started");
        std::vector<TallyInput> inputs;
        for (const fs::path& path : paths) {
            TallyInput input{path, {}};
            input.finish = [&finished](const TallyInput&, const TallyOutcome& outcome) -> std::unique_ptr<TallyProduct> {
                ++finished;
                auto made = std::make_unique<Made>();
                made->counts = outcome.counts;
                made->error = outcome.error;
                made->thread = std::this_thread::get_id();
                return made;
            };
            inputs.push_back(std::move(input));
        }
        TallyPoolOptions options;
        options.jobs = 4;
        options.rangeSize = RangeSize;
        options.startThread = StartAtMost(threads);
        finished = 0;
        const Delivered delivered = TallyAll(inputs, options);
        ASSERT_EQ(delivered.outcomes.size(), paths.size());
        EXPECT_EQ(finished.load(), 3);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto* made = dynamic_cast<const Made*>(delivered.outcomes[i].product.get());
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->counts, delivered.outcomes[i].counts);
            EXPECT_EQ(made->error, delivered.outcomes[i].error);
            if (threads > 0) {
                EXPECT_NE(made->thread, std::this_thread::get_id()) << "finished where it was not read";
            }
        }
        EXPECT_EQ(delivered.outcomes[0].counts, CountsOf(bytes));
        EXPECT_FALSE(delivered.outcomes[1].counts);
    }
}

// Work that a reader hands to the pool runs on the pool's own threads, so
// that one input read on many threads takes no more of them than -j allows.
TEST_F(TallyPoolTest, WorkBesideRunsOnThePoolsThreads)
{
    std::mutex mutex;
    std::vector<std::thread::id> started, ran;
    TallyPoolOptions options;
    options.jobs = 3;
    options.startThread = [&](std::function<void()> work) {
        std::jthread thread(std::move(work));
        const std::lock_guard lock(mutex);
        started.push_back(thread.get_id());
        return thread;
    };
    constexpr int Tasks = 20;
    TallyPool pool(options);
    TallyInput input{"shared", [&](std::span<unsigned char>, TallyControl*) {
                         for (int i = 0; i < Tasks; ++i)
                             pool.Beside([&] {
                                 const std::lock_guard lock(mutex);
                                 ran.push_back(std::this_thread::get_id());
                             });
                         for (int wait = 0; wait < 1000; ++wait) {
                             {
                                 const std::lock_guard lock(mutex);
                                 if (ran.size() == Tasks)
                                     break;
                             }
                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         }
                         return ByteCounts{};
                     }};
    pool.Add(std::move(input));
    pool.Close();
    const TallyOutcome outcome = pool.Next();
    EXPECT_TRUE(outcome.counts) << outcome.error;
    const std::lock_guard lock(mutex);
    ASSERT_EQ(ran.size(), std::size_t{Tasks}) << "work beside waits for a thread of the pool";
    EXPECT_LE(started.size(), 3u);
    for (const std::thread::id id : ran)
        EXPECT_NE(std::find(started.begin(), started.end(), id), started.end()) << "ran on a thread of its own";
}

}  // namespace
