// Tally throughput against a read loop that counts nothing (the floor) and a
// naive tally (one table, one increment per byte), on page-cached files of
// random bytes, text and one repeated value; the cost of a progress
// callback; the window's tally, its reads as small but on every processor
// the process may run on (taskset chooses them); and the range tally with
// its large reads, as orvandel-cli reads on each thread, against a floor of
// such reads and the counting kernel on the bytes in memory. Prints GB/s and
// the ratios.
// Usage: tally_bench [FILE...] [benchmark options]: the files given (named
// by their file names) instead of the three it makes.
#include "ByteTally.h"
#include "TallyAlong.h"
#include "TallyControl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 256 << 20 is 268,435,456 bytes. MakeFile compares a file left by an earlier run with this size,
// so a new value here makes it write the files again.
constexpr std::size_t FileSize = std::size_t{256} << 20;

// A kind other than "random" and "text" falls through to the last branch and gives one repeated
// byte; "one-value" from main arrives there.
std::vector<char> MakeData(const std::string& kind)
{
    std::vector<char> data(FileSize);
    // The fixed seed gives the same bytes on every run, so rates from different runs are taken on
    // the same data.
    std::mt19937_64 generator(42);
    if (kind == "random") {
        for (char& c : data)
            c = static_cast<char>(generator());
    } else if (kind == "text") {
        static const char* const words[] = {"the ", "spectrum ", "of ", "a ", "file\n",
                                            "shows ", "which ", "bytes ", "occur, ", "and ",
                                            "how ", "often. ", "Counting ", "256 ", "values "};
        std::size_t at = 0;
        // The size is tested again for each character, so the last word is cut off where the
        // buffer ends.
        while (at < data.size())
            for (const char* w = words[generator() % std::size(words)]; *w && at < data.size(); ++w)
                data[at++] = *w;
    } else {
        std::fill(data.begin(), data.end(), 'A');
    }
    return data;
}

// A file of the right size is reused without a look at its contents: after a change to MakeData
// that keeps FileSize, delete the old files or the old data is measured.
fs::path MakeFile(const std::string& kind)
{
    const fs::path path = fs::temp_directory_path() / ("orvandel-bench-" + kind + ".bin");
    // The existence test has to come first, since file_size throws for a missing file.
    if (!fs::exists(path) || fs::file_size(path) != FileSize) {
        const std::vector<char> data = MakeData(kind);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a benchmark opens the path.
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    return path;
}

// Reads the file in blocks of `block` bytes, handing each block to `use`.
template <typename Use>
void ReadBlocks(const fs::path& path, Use use, std::size_t block = ReadBlockSize)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    ReadBuffer aligned(block);  // as the tallies read: a buffer off a page boundary copies at a quarter of the speed
    const std::span<unsigned char> buffer = aligned.Get();
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
        use(buffer.data(), static_cast<std::size_t>(got));
    ::close(fd);
}

void WholeFile(benchmark::State& state, const fs::path& path)
{
    for (auto _ : state) {
        ByteCounts counts{};
        TallyFile(path, counts);
        benchmark::DoNotOptimize(counts);
    }
    // The library derives the bytes_per_second counter from this total, and RatioReporter looks
    // that counter up with at(), which throws if it is absent; a new benchmark here has to set it
    // too.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

// Differs from WholeFile only in passing a TallyControl, so the ratio of the two rates is the cost
// of having one.
void TallyWithProgress(benchmark::State& state, const fs::path& path)
{
    for (auto _ : state) {
        ByteCounts counts{};
        TallyControl control;
        TallyFile(path, counts, &control);
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

void Window(benchmark::State& state, const fs::path& path)
{
    for (auto _ : state) {
        TallyControl control;
        benchmark::DoNotOptimize(TallyWholeFile(path, &control));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

void Range(benchmark::State& state, const fs::path& path)
{
    ReadBuffer buffer;
    for (auto _ : state) {
        ByteCounts counts{};
        TallyRange(path, 0, ToTheEnd, counts, buffer.Get());
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

// The counting kernel alone, on the file's bytes held in memory and counted
// in pieces of a range read's size: with the large floor (one core's copy
// out of the page cache), what bounds a range tally, 1 / (1/kernel + 1/copy).
void Kernel(benchmark::State& state, const fs::path& path)
{
    std::vector<unsigned char> data(fs::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    for (auto _ : state) {
        ByteCounter counter;
        for (std::size_t at = 0; at < data.size(); at += RangeReadSize)
            counter.Add(data.data() + at, std::min(RangeReadSize, data.size() - at));
        ByteCounts counts{};
        counter.MoveInto(counts);
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Registered twice, with the block sizes of the plain tally and of the range tally, so that each
// has a floor with reads of its own size.
void Floor(benchmark::State& state, const fs::path& path, std::size_t block)
{
    for (auto _ : state)
        ReadBlocks(
            path, [](const unsigned char* data, std::size_t) { benchmark::DoNotOptimize(data); }, block);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

void Naive(benchmark::State& state, const fs::path& path)
{
    for (auto _ : state) {
        ByteCounts counts{};
        // Reads with the default block, as the "floor" benchmark does, so what separates the two
        // is the counting loop.
        ReadBlocks(path, [&](const unsigned char* data, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i)
                ++counts[data[i]];
        });
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

// Keeps each benchmark's throughput for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Under repetitions the single runs are reported before their aggregates, so the median
    // overwrites the rates stored earlier; without repetitions the one run's rate stays.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                rates[run.run_name.function_name] = run.counters.at("bytes_per_second").value;
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<std::string, fs::path>> files;  // kind, path
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).starts_with("--"))
            argv[kept++] = argv[i];
        else
            files.emplace_back(fs::path(argv[i]).filename().string(), argv[i]);
    }
    argc = kept;
    const bool made = files.empty();
    if (made)
        for (const std::string kind : {"random", "text", "one-value"})
            files.emplace_back(kind, MakeFile(kind));
    for (const auto& [kind, path] : files) {
        benchmark::RegisterBenchmark(("tally/" + kind).c_str(), WholeFile, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("progress/" + kind).c_str(), TallyWithProgress, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("window/" + kind).c_str(), Window, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();  // its threads' time is not the calling thread's
        benchmark::RegisterBenchmark(("range/" + kind).c_str(), Range, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("floor/" + kind).c_str(), Floor, path, ReadBlockSize)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("large-floor/" + kind).c_str(), Floor, path, RangeReadSize)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("naive/" + kind).c_str(), Naive, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("kernel/" + kind).c_str(), Kernel, path)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-10s %8s %8s %8s %8s %8s %12s %12s %12s %15s %13s %12s %14s\n", "data", "tally", "floor",
                "naive", "window", "range", "large floor", "tally/floor", "tally/naive", "progress/tally",
                "window/range", "range/tally", "floor gain");
    for (const auto& [kind, path] : files) {
        const double tally = reporter.rates["tally/" + kind], floor = reporter.rates["floor/" + kind],
                     naive = reporter.rates["naive/" + kind], progress = reporter.rates["progress/" + kind],
                     range = reporter.rates["range/" + kind], large = reporter.rates["large-floor/" + kind],
                     window = reporter.rates["window/" + kind];
        if (tally == 0 || floor == 0 || naive == 0 || progress == 0 || range == 0 || large == 0 || window == 0)
            continue;  // filtered out
        std::printf("%-10s %8.2f %8.2f %8.2f %8.2f %8.2f %12.2f %12.2f %12.2f %15.3f %13.2f %12.2f %14.2f\n",
                    kind.c_str(), tally / 1e9, floor / 1e9, naive / 1e9, window / 1e9, range / 1e9, large / 1e9,
                    tally / floor, tally / naive, progress / tally, window / range, range / tally, large / floor);
    }
    std::printf("(floor: %zu-byte reads that count nothing; range and large floor: %zu-byte reads; window: %zu-byte "
                "reads on %u threads)\n",
                ReadBlockSize, RangeReadSize, ReadBlockSize, AvailableProcessors());
    std::printf("(GB/s");
    if (made)
        std::printf("; the files stay in %s for the next run", fs::temp_directory_path().c_str());
    std::printf(")\n");
    return 0;
}
