/*
 * Tests the counting of byte values in buffers, regular files, pipes, sockets and special files,
 * mostly by comparing the result with a plain one-byte-at-a-time count of the same data. Test data
 * comes from seeded generators and reaches the tally either through a file in the fixture's folder
 * or through a descriptor opened again by its /proc/self/fd path. Helper threads feed pipes or run
 * a tally in the background, so that a test can watch its progress, cancel it and check what is
 * left behind. Tallies add to the counters they are given, so a test starts from zeroed counters
 * when it wants totals, and from a recognisable pattern when it expects a failed or cancelled call
 * to change nothing.
 */
#include "ByteTally.h"
#include "TallyAlong.h"
#include "TallyControl.h"
#include "Texts.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "NamedPipeFeeder.h"

#include <windows.h>
#else
#include <csignal>
#include <pthread.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the low byte of each generator output. The same size and seed give the same bytes on each
// run, so a failing case can be repeated.
Bytes RandomBytes(std::size_t size, unsigned seed = 1)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(generator());
    return bytes;
}

// The reference for the tests: one increment per byte, with no blocks, threads or buffers that
// could share a mistake with the code under test.
ByteCounts NaiveCounts(const Bytes& bytes)
{
    ByteCounts counts{};
    for (unsigned char b : bytes)
        ++counts[b];
    return counts;
}

// A counter pattern that no tally produces, to see that a failed call leaves it alone.
[[maybe_unused]] ByteCounts Pattern()  // only the Linux tests below use it
{
    // The counters run from 1000 for value 0 to 1255 for value 255. Each is different and none is
    // zero, so clearing, adding or shifting would show in a comparison.
    ByteCounts counts;
    std::iota(counts.begin(), counts.end(), std::uint64_t{1000});
    return counts;
}

using TallyTest = TestFolder;

#ifndef _WIN32
// Feeds `bytes` into a pipe in pieces of `piece` bytes, waiting until each
// piece has been read before writing the next, so that every read is short.
class PipeFeeder {
public:
    // Returns as soon as the writer thread is started. The thread holds its own copy of the bytes
    // and owns the write end, which it closes when done; that close is what gives the reader its
    // end of file.
    PipeFeeder(const Bytes& bytes, std::size_t piece)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::runtime_error("pipe");
        read_ = ends[0];
        writer_ = std::thread([bytes, piece, out = ends[1]] {
            // One deadline for the whole feed, not for each piece. Once it has passed, the
            // remaining pieces are written without waiting for the reader.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                // The last piece may be shorter: 20000 bytes in pieces of 3 end with a piece of 2.
                const std::size_t size = std::min(piece, bytes.size() - at);
                if (::write(out, bytes.data() + at, size) != static_cast<ssize_t>(size))
                    break;
                int waiting = 0;
                // FIONREAD reports how many bytes still lie unread in the pipe. Waiting for zero
                // keeps two pieces from being merged into one read.
                while (::ioctl(out, FIONREAD, &waiting) == 0 && waiting > 0 &&
                       std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::yield();
            }
            ::close(out);
        });
    }
    ~PipeFeeder()
    {
        // The join comes before the close: while the read end is open, a late write by the thread
        // cannot raise SIGPIPE and end the test program.
        writer_.join();
        ::close(read_);
    }
    // Opening this path gives the tally a descriptor of its own on the same pipe, so the tally can
    // close its own while read_ stays open until the destructor.
    fs::path Path() const { return "/proc/self/fd/" + std::to_string(read_); }

private:
    int read_;
    std::thread writer_;
};
#endif

// However a buffer is split between calls, the counts never change.
TEST(ByteCounterTest, CountsDoNotDependOnHowABufferIsSplit)
{
    const Bytes bytes = RandomBytes(20000, 7);
    const ByteCounts expected = NaiveCounts(bytes);
    // The first cuts sit on and next to multiples of 8, 64 and 4096, and at both ends of the
    // buffer, so that the later calls start at aligned and unaligned addresses and with lengths
    // down to zero.
    for (const std::size_t first : {0, 1, 7, 8, 9, 63, 64, 65, 4095, 4096, 4097, 19999, 20000}) {
        for (const std::size_t second : {0, 1, 8, 13, 4096}) {
            // Clamped to the buffer: a first cut at 19999 and a second part of 13 give 20000,
            // which leaves one byte for the second call and none for the third.
            const std::size_t cut2 = std::min(bytes.size(), first + second);
            ByteCounter counter;
            counter.Add(bytes.data(), first);
            counter.Add(bytes.data() + first, cut2 - first);
            ByteCounts counts{};
            // Moving the counts out halfway and then using the same counter again checks that
            // MoveInto leaves nothing behind; otherwise the first two parts would be counted
            // twice.
            counter.MoveInto(counts);
            counter.Add(bytes.data() + cut2, bytes.size() - cut2);
            counter.MoveInto(counts);
            ASSERT_EQ(counts, expected) << "cut at " << first << " and " << cut2;
        }
    }
    ByteCounts once{};
    CountBytes(bytes.data(), bytes.size(), once);
    EXPECT_EQ(once, expected);
}

// One size of data, and the size of the pieces in which a pipe delivers it. The pieces matter to
// the pipe half of the test alone.
struct CutCase {
    std::size_t size;
    std::size_t pipePiece;
};

class TallyCutTest : public TallyTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(TallyCutTest, CountsDoNotDependOnHowTheDataIsCut)
{
    const auto [size, piece] = GetParam();
    // The size doubles as the seed, so cases of different sizes do not merely share a common
    // beginning.
    const Bytes bytes = RandomBytes(size, static_cast<unsigned>(size));
    const ByteCounts expected = NaiveCounts(bytes);

    ByteCounts fromFile{};
    TallyFile(Write("data", bytes), fromFile);
    EXPECT_EQ(fromFile, expected) << "regular file of " << size << " bytes";

    ByteCounts fromPipe{};
    {
        // The inner scope ends the feeder, and so joins its thread, before the counts are
        // compared.
        PipeFeeder feeder(bytes, piece);
        TallyFile(feeder.Path(), fromPipe);
    }
    EXPECT_EQ(fromPipe, expected) << "pipe delivering " << piece << "-byte pieces";
}

// Sizes lie on and around multiples of 4096, with pieces that do not line up with them: 4097 bytes
// in pieces of 4095 arrive as 4095 and 2, and 8193 in pieces of 4097 as 4097 and 4096. With size 0
// the pipe is closed without a single write.
INSTANTIATE_TEST_SUITE_P(BlockBoundaries, TallyCutTest,
                         ::testing::Values(CutCase{0, 1}, CutCase{1, 1}, CutCase{4095, 1000},
                                           CutCase{4096, 7}, CutCase{4097, 4095},
                                           CutCase{8193, 4097}, CutCase{20000, 3}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must be unique; an example is size4096_pipePiece7.
                             return "size" + std::to_string(info.param.size) + "_pipePiece" +
                                    std::to_string(info.param.pipePiece);
                         });

// The window's tally reads a regular file in ranges on several threads:
// whatever the threads and wherever the file ends against the ranges'
// borders (which fall inside reads here), it counts what one pass counts
// and its progress ends at the file's size. A pipe is read in one pass.
TEST_F(TallyTest, WholeFileCountsTheSameOnAnyThreadsAndAcrossRangeBorders)
{
    constexpr std::size_t Range = 3 * ReadBlockSize + 5;
    // Covers an empty file, a single byte, and one byte less and more than one and two ranges. The
    // last size needs eight ranges, the eighth holding ReadBlockSize + 1 bytes.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, Range - 1, Range, Range + 1, 2 * Range - 1,
                                   2 * Range, 2 * Range + 1, 7 * Range + ReadBlockSize + 1}) {
        const Bytes bytes = RandomBytes(size, static_cast<unsigned>(size) + 11);
        const fs::path path = Write("data", bytes);
        // Fifteen threads are more than the largest file has ranges, so some find no range to
        // read.
        for (const unsigned threads : {1u, 2u, 3u, 15u}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, " << threads << " threads");
            TallyControl control;
            EXPECT_EQ(TallyWholeFile(path, &control, threads, Range), std::optional(NaiveCounts(bytes)));
            EXPECT_EQ(control.Size(), std::optional<std::uint64_t>(size));
            EXPECT_EQ(control.BytesRead(), size);
        }
    }
    const Bytes bytes = RandomBytes(5 * Range, 5);
    std::optional<ByteCounts> fromPipe;
    {
        PipeFeeder feeder(bytes, 1000);
        TallyControl control;
        // Four threads are asked for, but a pipe has one stream of bytes and no positions to share
        // out, so the result must still match a single pass.
        fromPipe = TallyWholeFile(feeder.Path(), &control, 4, Range);
    }
    EXPECT_EQ(fromPipe, std::optional(NaiveCounts(bytes)));

    TallyControl cancelled;
    // Cancelled before the tally starts: the result must be nullopt rather than empty or partial
    // counts, with one thread as with several.
    cancelled.Cancel();
    for (const unsigned threads : {1u, 4u})
        EXPECT_EQ(TallyWholeFile(Write("data", bytes), &cancelled, threads, Range), std::nullopt);
}

#ifndef _WIN32  // signals, pipe() and /proc; WindowsTallyTest.cpp has the counterparts
struct RangeCase {
    std::uint64_t offset, length;
};

// A range counts the same bytes as the slice of the data it names, whatever
// the buffer, from a regular file and from a pipe, which cannot seek.
TEST_F(TallyTest, RangeCountsItsSliceOfTheFile)
{
    const Bytes bytes = RandomBytes(3 * 4096 + 5, 3);
    const fs::path file = Write("data", bytes);
    // The file has 12293 bytes. The cases include empty ranges, ranges across a 4096 border, one
    // that asks for more than is left, and offsets at and past the end, up to the largest offset
    // there is.
    const RangeCase cases[] = {
        {0, ToTheEnd},           {0, 0},          {0, 1},      {1, 4096},
        {4095, 2},               {4096, 4096},    {100, 8000}, {bytes.size() - 1, 1},
        {bytes.size() - 3, 10},  {bytes.size(), 5}, {bytes.size() + 7, ToTheEnd}, {ToTheEnd, ToTheEnd},
    };
    for (const std::size_t bufferSize : {std::size_t{1}, std::size_t{7}, ReadBlockSize, RangeReadSize}) {
        std::vector<unsigned char> buffer(bufferSize);
        for (const auto [offset, length] : cases) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << length << ", buffer "
                                            << bufferSize);
            // Clips the range to the data without ever adding offset and length, which would
            // overflow for ToTheEnd. Offset 12290 with length 10 gives from = 12290 and to = 3 +
            // 12290 = 12293; an offset past the end gives an empty slice at 12293.
            const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
            const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size() - from)) + from;
            const ByteCounts expected = NaiveCounts(Bytes(bytes.begin() + from, bytes.begin() + to));

            ByteCounts fromFile{};
            TallyControl control;
            EXPECT_TRUE(TallyRange(file, offset, length, fromFile, buffer, &control));
            EXPECT_EQ(fromFile, expected) << "regular file";
            // The size told is that of the clipped range, not of the file or of the length asked
            // for.
            EXPECT_EQ(control.Size(), std::optional<std::uint64_t>(to - from));
            EXPECT_EQ(control.BytesRead(), to - from);

            // The whole file fits in the pipe, so that a range that ends early leaves no writer waiting.
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            // Written by the test's own thread before anyone reads, which works only because the
            // data fits. Closing the write end afterwards lets a range up to the end see the end
            // of file.
            ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(ends[1]);
            ByteCounts fromPipe{};
            EXPECT_TRUE(TallyRange("/proc/self/fd/" + std::to_string(ends[0]), offset, length, fromPipe, buffer));
            ::close(ends[0]);
            EXPECT_EQ(fromPipe, expected) << "pipe";
        }
    }
}

TEST_F(TallyTest, RangesBeyondFourGibibytesCountTheirOwnBytes)
{
    // A sparse in-memory file with a mark on each side of the 4 GiB border.
    const int fd = ::memfd_create("orvandel-ranges", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The first offset that does not fit in 32 bits. Cut to 32 bits it would become 0, and the
    // range above the border would start at the beginning of the file.
    const std::uint64_t border = std::uint64_t{4} << 30;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(border + 4096)), 0);
    const unsigned char marks[] = {0x11, 0x22};
    // Puts 0x11 in the last byte below the border and 0x22 in the first byte above it; everything
    // else in the file reads as zero.
    ASSERT_EQ(::pwrite(fd, marks, sizeof marks, static_cast<off_t>(border - 1)), static_cast<ssize_t>(sizeof marks));
    const fs::path path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<unsigned char> buffer(RangeReadSize);

    // The ranges hold, in turn, the byte 0x11 alone; a zero, 0x11 and 0x22; and the 4096 bytes
    // from the border on, which are 0x22 and 4095 zeros.
    ByteCounts below{}, across{}, above{};
    TallyRange(path, border - 1, 1, below, buffer);
    TallyRange(path, border - 2, 3, across, buffer);
    TallyRange(path, border, ToTheEnd, above, buffer);
    ::close(fd);

    ByteCounts expected{};
    expected[0x11] = 1;
    EXPECT_EQ(below, expected);
    expected[0x22] = 1;
    expected[0x00] = 1;
    EXPECT_EQ(across, expected);
    EXPECT_EQ(above[0x22], 1u);
    EXPECT_EQ(above[0x00], 4095u);
}

TEST_F(TallyTest, ReadInterruptedBySignalIsRetried)
{
    // Without SA_RESTART, a signal makes a blocked read fail with EINTR.
    struct sigaction action {};
    // The handler does nothing but must exist, since the default action of SIGUSR1 ends the
    // process. The flags stay zero from the initialisation, which is what leaves SA_RESTART out.
    action.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The signal must reach the thread that calls TallyFile, which is this one; sent to the
    // process as a whole, it could be delivered to the writer instead.
    const pthread_t reader = ::pthread_self();
    std::thread writer([out = ends[1], reader] {
        const unsigned char first[] = {1, 2, 3};
        const unsigned char second[] = {3, 4};
        (void)!::write(out, first, sizeof first);
        // Give the tally time to drain the pipe and block in the next read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::pthread_kill(reader, SIGUSR1);
        // Gives the tally time to go back to waiting, so that the second piece arrives after the
        // retry has begun.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)!::write(out, second, sizeof second);
        ::close(out);
    });
    ByteCounts counts{};
    EXPECT_NO_THROW(TallyFile("/proc/self/fd/" + std::to_string(ends[0]), counts));
    writer.join();
    ::close(ends[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);

    ByteCounts expected{};
    expected[1] = expected[2] = expected[4] = 1;
    // The value 3 ends the first piece and begins the second, so its count of 2 shows that both
    // sides of the interruption were counted once.
    expected[3] = 2;
    EXPECT_EQ(counts, expected);
}

// The listing includes the descriptor that the directory iterator itself holds open. Each call has
// the same surplus, so the results are good for comparing with each other, not as an exact number.
std::size_t OpenDescriptors()
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Runs a tally on another thread, so that a test can watch, cancel and time it.
class BackgroundTally {
public:
    // The thread starts inside the initialiser list and works on this object's own members through
    // `this`, so the object must stay in place until the tally has ended.
    explicit BackgroundTally(fs::path path, ByteCounts start = {})
        : counts_(start), result_(std::async(std::launch::async, [this, path] {
              return TallyFile(path, counts_, &control_);
          }))
    {
    }
    ~BackgroundTally()
    {
        // Cancelling first keeps the wait short even when the source would never end. The future
        // is no longer valid once Result has handed out its value, and then there is nothing to
        // wait for.
        control_.Cancel();
        if (result_.valid())
            result_.wait();
    }
    TallyControl& Control() { return control_; }
    // The tally's result, if it ended within `limit`.
    std::optional<bool> Result(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        if (result_.wait_for(limit) != std::future_status::ready)
            return std::nullopt;
        // Also rethrows whatever the tally threw. It uses up the future, so Result may be called
        // again after a nullopt but not after a value.
        return result_.get();
    }
    // Read without a lock, so call it only after Result has returned a value; until then the
    // tally's thread may be writing to the counters.
    const ByteCounts& Counts() const { return counts_; }

private:
    TallyControl control_;
    ByteCounts counts_;
    // Must stay the last member: members are initialised in the order of declaration, and the
    // thread started here uses control_ and counts_ at once.
    std::future<bool> result_;
};

// Polls every 5 ms and gives up after ten seconds, so that a condition that never comes true fails
// the test instead of hanging it.
template <typename Condition>
bool WaitFor(Condition condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Sources that keep a read waiting: a cancel must end the tally at once,
// close the file and leave the counts as they were.
TEST_F(TallyTest, CancelEndsATallyWhateverItsSourceIsDoing)
{
    // With SIGPIPE ignored, a write to a pipe without readers fails with EPIPE instead of ending
    // the process. The flood thread relies on this to leave its loop.
    const auto previousHandler = std::signal(SIGPIPE, SIG_IGN);
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int endless[2], silent[2];
    ASSERT_EQ(::pipe(endless), 0);
    ASSERT_EQ(::pipe(silent), 0);
    std::thread flood([out = endless[1]] {
        const std::vector<unsigned char> zeros(65536, 0);
        while (::write(out, zeros.data(), zeros.size()) > 0) {
        }
        ::close(out);
    });
    ASSERT_EQ(::write(silent[1], "abc", 3), 3);  // then nothing more, with the end held open

    const struct {
        const char* source;
        fs::path path;
        // How far the tally must have come before it is cancelled. For the endless sources this is
        // 10 MiB, so that the cancel meets a tally in full flow; 0 for the FIFO, where nothing can
        // be read, makes the wait pass at once.
        std::uint64_t readBeforeCancel;
    } cases[] = {
        {"FIFO with no writer", fifo, 0},
        {"pipe that never ends", "/proc/self/fd/" + std::to_string(endless[0]), 10 << 20},
        {"pipe whose writer went silent", "/proc/self/fd/" + std::to_string(silent[0]), 3},
        {"/dev/zero", "/dev/zero", 10 << 20},
    };
    for (const auto& c : cases) {
        // Taken before the tally opens its source and compared after the inner scope has destroyed
        // the tally, so a descriptor left open shows as a difference.
        const std::size_t descriptors = OpenDescriptors();
        {
            BackgroundTally tally(c.path, Pattern());
            ASSERT_TRUE(WaitFor([&] { return tally.Control().BytesRead() >= c.readBeforeCancel; })) << c.source;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well into its wait
            tally.Control().Cancel();
            // Two things in one: the tally ended within the limit, as nullopt would mean it had
            // not, and it returned false for cancelled.
            EXPECT_EQ(tally.Result(), std::optional<bool>(false)) << c.source;
            EXPECT_EQ(tally.Counts(), Pattern()) << c.source;
        }
        EXPECT_EQ(OpenDescriptors(), descriptors) << c.source << ": the file must be closed";
    }
    ::close(endless[0]);
    // Can finish only because the read end was closed just before: the flood's next write then
    // fails and its loop ends. Joining first would wait for ever.
    flood.join();
    ::close(silent[0]);
    ::close(silent[1]);
    std::signal(SIGPIPE, previousHandler);
}

TEST_F(TallyTest, FifoWaitsForItsWriterAndCountsWhatItWrote)
{
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    BackgroundTally tally(fifo);
    // Tests whether there is a result at all, not whether it is false: a tally that had ended with
    // either value would fail here.
    EXPECT_FALSE(tally.Result(std::chrono::milliseconds(100))) << "ended before any writer came";
    {
        // Opening the FIFO for writing is what the tally waits for, and leaving the scope closes
        // it, which gives the tally its end of file.
        std::ofstream writer(fifo, std::ios::binary);
        writer << "written";
    }
    EXPECT_EQ(tally.Result(), std::optional<bool>(true));
    ByteCounts expected{};
    for (unsigned char b : std::string("written"))
        ++expected[b];
    EXPECT_EQ(tally.Counts(), expected);
}

// An open file is read as it is: from where its reader stands, to its end,
// and left open with its flags as they were.
TEST_F(TallyTest, AnOpenFileIsReadFromItsPositionAndLeftAsItWas)
{
    const Bytes bytes = RandomBytes(3 * ReadBlockSize + 11, 5);
    const Bytes tail(bytes.begin() + 1000, bytes.end());
    // Returns the read end, which the caller must close. The detached thread has its own copy of
    // the data and owns the write end, so it depends on nothing in this function after the return.
    const auto pipeWith = [](const Bytes& data, bool socket) {
        int ends[2];
        if (socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 : ::pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        std::thread([data, out = ends[1]] {
            (void)!::write(out, data.data(), data.size());
            ::close(out);
        }).detach();
        return ends[0];
    };
    const struct {
        const char* source;
        // A function rather than a descriptor, so that each source is opened, and its writer
        // started, only when its turn comes.
        std::function<int()> open;
        Bytes expected;
        // What the control should tell as the size: nothing for a pipe or socket, whose length is
        // not known beforehand, and for the file only the part from byte 1000 on.
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"pipe", [&] { return pipeWith(bytes, false); }, bytes, std::nullopt},
        {"socket", [&] { return pipeWith(bytes, true); }, bytes, std::nullopt},
        {"file read up to byte 1000",
         [&] {
             const int fd = ::open(Write("data", bytes).c_str(), O_RDONLY);
             ::lseek(fd, 1000, SEEK_SET);
             return fd;
         },
         tail, tail.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const int fd = c.open();
        const int flags = ::fcntl(fd, F_GETFL);
        ByteCounts counts{};
        TallyControl control;
        EXPECT_TRUE(TallyOpenFile(fd, "standard input", counts, &control));
        EXPECT_EQ(counts, NaiveCounts(c.expected));
        EXPECT_EQ(control.Size(), c.size);
        EXPECT_EQ(::fcntl(fd, F_GETFL), flags) << "status flags changed, or the file closed";
        ::close(fd);
    }
}

TEST_F(TallyTest, AnOpenFileThatWaitsIsCancelledAndAClosedOneIsAnError)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    TallyControl control;
    ByteCounts counts = Pattern();
    auto result = std::async(std::launch::async, [&] { return TallyOpenFile(ends[0], "standard input", counts, &control); });
    // The pipe is empty and its write end is still open, so the read has neither data nor an end
    // of file and must still be waiting.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    control.Cancel();
    // Waits until the tally has ended, so that the descriptor is not closed, nor the counters
    // compared, while its thread still uses them.
    EXPECT_FALSE(result.get());
    EXPECT_EQ(counts, Pattern());
    ::close(ends[0]);
    ::close(ends[1]);

    try {
        // The number now names no open file. The error must carry the name passed in, without the
        // quotes and the word "file" that a path gets.
        TallyOpenFile(ends[0], "standard input", counts);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read standard input. Bad file descriptor");
    }
    EXPECT_EQ(counts, Pattern());
}
#endif

TEST_F(TallyTest, ControlTellsTheSizeAndTheBytesRead)
{
    const Bytes bytes = RandomBytes(3 * ReadBlockSize + 5);
    TallyControl fromFile;
    ByteCounts counts{};
    EXPECT_TRUE(TallyFile(Write("data", bytes), counts, &fromFile));
    EXPECT_EQ(fromFile.Size(), std::optional<std::uint64_t>(bytes.size()));
    EXPECT_EQ(fromFile.BytesRead(), bytes.size());

    TallyControl fromPipe;
    PipeFeeder feeder(bytes, 1000);
    EXPECT_TRUE(TallyFile(feeder.Path(), counts, &fromPipe));
    // A pipe has no size to tell, but its bytes are still counted as they are read, so progress is
    // known without a total.
    EXPECT_EQ(fromPipe.Size(), std::nullopt);
    EXPECT_EQ(fromPipe.BytesRead(), bytes.size());
}

TEST_F(TallyTest, CountsEachByteOfASmallFile)
{
    ByteCounts counts{};
    // Includes the lowest and the highest value; 0xFF would index outside the array if bytes were
    // taken as signed.
    TallyFile(Write("four", {0x00, 0x41, 0x41, 0xFF}), counts);

    ByteCounts expected{};
    expected[0x00] = 1;
    expected[0x41] = 2;
    expected[0xFF] = 1;
    EXPECT_EQ(counts, expected);
}

TEST_F(TallyTest, TalliesAddUpUntilCleared)
{
    const Bytes first = RandomBytes(5000, 1);
    const Bytes second = RandomBytes(300, 2);
    ByteCounts counts{};
    TallyFile(Write("first", first), counts);
    TallyFile(Write("second", second), counts);

    // The sum is checked for each value, so a second tally that replaced the first, or mixed up
    // counters, is found even if the totals agree.
    const ByteCounts a = NaiveCounts(first), b = NaiveCounts(second);
    for (std::size_t v = 0; v < 256; ++v)
        ASSERT_EQ(counts[v], a[v] + b[v]) << "value " << v;

    ClearCounts(counts);
    EXPECT_EQ(counts, ByteCounts{});
}

#ifndef _WIN32  // byte-string names, /proc, memfd and the C library's error texts
TEST_F(TallyTest, OpensANameThatIsNotUtf8)
{
    ByteCounts counts{};
    // The bytes 0xE9 and 0xFF do not form valid UTF-8 here. Linux takes file names as plain bytes,
    // so the name must reach the open unchanged.
    TallyFile(Write("caf\xE9-\xFF", {7, 7, 7}), counts);
    EXPECT_EQ(counts[7], 3u);
}

TEST_F(TallyTest, MissingFileIsAnOpenErrorWithTheAbsolutePath)
{
    const fs::path previous = fs::current_path();
    // Makes the relative name below resolve against the test's folder. The current folder belongs
    // to the whole process, so it is put back after the check.
    fs::current_path(dir_);
    ByteCounts counts = Pattern();
    try {
        // The message must show the full path with "sub/.." folded away, not the name as it was
        // passed.
        TallyFile("sub/../no such file", counts);
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"" + (dir_ / "no such file").native() +
                      "\". No such file or directory");
    }
    fs::current_path(previous);
    EXPECT_EQ(counts, Pattern());
    EXPECT_FALSE(fs::exists(dir_ / "no such file")) << "the open must not create the file";
}

TEST_F(TallyTest, DirectoryIsRefusedAtTheOpen)
{
    ByteCounts counts = Pattern();
    try {
        // Linux lets a directory be opened for reading and fails only at the read. Expecting
        // EFOpenError therefore requires the directory to be noticed before any read.
        TallyFile(dir_, counts);
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"" + dir_.native() + "\". Is a directory");
    }
    EXPECT_EQ(counts, Pattern());
}

TEST_F(TallyTest, FailedReadIsAnErrorAndLeavesTheCountsAlone)
{
    // Reading a process's memory from address 0 fails with an I/O error.
    ByteCounts counts = Pattern();
    try {
        TallyFile("/proc/self/mem", counts);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot read file \"/proc/self/mem\". Input/output error");
    }
    EXPECT_EQ(counts, Pattern());
}

// Files under /proc say they are empty and have more: a range of one is
// reached by reading, and one past its end is empty, never counted from
// another place of the file.
TEST_F(TallyTest, ARangeOfAFileThatSaysItIsEmptyIsReachedByReading)
{
    std::ifstream in("/proc/self/environ", std::ios::binary);
    const std::string variables{std::istreambuf_iterator<char>(in), {}};
    // The range below takes bytes 10 to 14, so the environment must be longer than 15 bytes for
    // the range to lie wholly inside it.
    ASSERT_GT(variables.size(), 15u);
    ByteCounts middle{};
    for (const char c : variables.substr(10, 5))
        ++middle[static_cast<unsigned char>(c)];
    const struct {
        const char* path;
        std::uint64_t offset;
        std::uint64_t length;
        ByteCounts expected;
    } cases[] = {
        {"/proc/self/environ", 10, 5, middle},
        {"/proc/self/environ", std::uint64_t{1} << 32, 100, {}},
        {"/proc/self/maps", 0x7fffffffffffffff, 1, {}},
        {"/proc/self/maps", ToTheEnd, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.offset));
        std::optional<ByteCounts> counts;
        EXPECT_NO_THROW(counts = Tally(c.path, {.offset = c.offset, .length = c.length, .regularFileOnly = true}));
        EXPECT_EQ(counts, c.expected);
    }
}

TEST_F(TallyTest, CountsBeyondThirtyTwoBitsExactly)
{
    // A sparse in-memory file: 5 GiB of zero bytes cost neither disk nor memory.
    const int fd = ::memfd_create("orvandel-large", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::uint64_t size = (std::uint64_t{5} << 30) + 3;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    const unsigned char tail[] = {0xAB, 0xAB, 0x01};
    ASSERT_EQ(::pwrite(fd, tail, sizeof tail, static_cast<off_t>(size - sizeof tail)),
              static_cast<ssize_t>(sizeof tail));

    ByteCounts counts{};
    TallyFile("/proc/self/fd/" + std::to_string(fd), counts);
    ::close(fd);

    // 5368709120 zeros, more than 32 bits can hold: a 32-bit counter would have wrapped round to
    // 1073741824.
    EXPECT_EQ(counts[0x00], size - 3);
    EXPECT_EQ(counts[0xAB], 2u);
    EXPECT_EQ(counts[0x01], 1u);
    // The three counts above already add up to the size, so this shows that no other value was
    // counted.
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}), size);
}
#endif

}  // namespace
