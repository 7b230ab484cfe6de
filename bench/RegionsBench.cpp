// How long finding the regions takes next to the profile pass it rides on:
// FindRegions over the most windows a profile has, for data from one source
// (one cut tried) and for data that changes every 64 windows (a cut tried in
// every part, down to the parts), and the profile of 16 MiB with and without
// keeping its windows' counts. Then how the cut search grows with the
// windows where it is hardest, windows that take turns being random, zeros
// and text, so that every part is worn down one window at a time: seconds
// per window from 1024 to 8192 windows, their ratio to 1024's beside that of
// n log n, and beside trying every cut (what the search replaced) where that
// ends within seconds; with the processor's name.
#include "EntropyProfile.h"
#include "Processor.h"
#include "Regions.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t Windows = MaxProfileWindows;
constexpr std::size_t Window = DefaultProfileWindowSize;

// Random bytes, or where `changeEvery` is set, stretches of that many windows
// that take turns: random bytes, and bytes of 16 values alone.
Bytes Data(std::size_t changeEvery)
{
    std::mt19937 generator(1);
    Bytes bytes(Windows * Window);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool narrow = changeEvery != 0 && (i / Window / changeEvery) % 2 == 1;
        bytes[i] = static_cast<unsigned char>(narrow ? 'a' + generator() % 16 : generator() >> 24);
    }
    return bytes;
}

std::vector<ByteCounts> WindowCounts(const Bytes& bytes)
{
    std::vector<ByteCounts> windows(bytes.size() / Window);
    for (std::size_t w = 0; w < windows.size(); ++w)
        CountBytes(bytes.data() + w * Window, Window, windows[w]);
    return windows;
}

void FindRegionsOf(benchmark::State& state, std::size_t changeEvery)
{
    const std::vector<ByteCounts> windows = WindowCounts(Data(changeEvery));
    for (auto _ : state)
        benchmark::DoNotOptimize(FindRegions(windows));
    state.counters["regions"] = static_cast<double>(FindRegions(windows).size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Windows * Window));
}

void Profile(benchmark::State& state, bool keepCounts)
{
    const Bytes bytes = Data(64);
    for (auto _ : state) {
        RegionWindows regions;
        EntropyProfiler profiler(Window, [](const ProfileWindow& w) { benchmark::DoNotOptimize(w); });
        if (keepCounts)
            profiler.AlsoReportCounts([&](const ByteCounts& counts) { regions.Add(counts); });
        profiler.Add(bytes.data(), bytes.size());
        profiler.Finish();
        benchmark::DoNotOptimize(regions);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK_CAPTURE(FindRegionsOf, OneSource, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindRegionsOf, ChangeEvery64Windows, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Profile, Alone, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Profile, KeepingCounts, true)->Unit(benchmark::kMillisecond);

namespace {

// Windows of DefaultProfileWindowSize bytes that take turns: random bytes,
// zeros, and the letters of prose.
std::vector<ByteCounts> CyclingWindows(std::size_t count)
{
    static const std::string letters = "the quick brown fox jumps over the lazy dog, and so on.\n";
    std::mt19937 generator(2);
    std::vector<ByteCounts> windows(count);
    for (std::size_t w = 0; w < count; ++w)
        for (std::size_t i = 0; i < Window; ++i) {
            const std::uint32_t draw = generator();
            const std::size_t value = w % 3 == 0 ? draw >> 24 : w % 3 == 1 ? 0 : static_cast<unsigned char>(letters[draw % letters.size()]);
            ++windows[w][value];
        }
    return windows;
}

double CodeLengthOf(const ByteCounts& counts)
{
    const auto countLog = [](std::uint64_t count) {
        const double c = static_cast<double>(count);
        return count > 1 ? c * std::log2(c) : 0;
    };
    double sum = 0;
    for (const std::uint64_t count : counts)
        sum += countLog(count);
    return countLog(TotalOf(counts)) - sum;
}

// Binary segmentation trying every cut of every part: the cuts' count.
std::size_t CutsTryingEveryCut(const std::vector<ByteCounts>& windows)
{
    ByteCounts all{};
    for (const ByteCounts& window : windows)
        AddCounts(all, window);
    const double penalty = 255.0 / 2 * std::log2(static_cast<double>(TotalOf(all)));
    std::size_t parts = 0;
    std::vector<std::pair<std::size_t, std::size_t>> open{{0, windows.size()}};
    while (!open.empty()) {
        const auto [from, to] = open.back();
        open.pop_back();
        ByteCounts counts{};
        for (std::size_t i = from; i < to; ++i)
            AddCounts(counts, windows[i]);
        const double whole = CodeLengthOf(counts);
        std::optional<std::size_t> best;
        double bestGain = penalty;
        ByteCounts left{}, right{};
        for (std::size_t cut = from + 1; cut < to; ++cut) {
            AddCounts(left, windows[cut - 1]);
            for (std::size_t value = 0; value < right.size(); ++value)
                right[value] = counts[value] - left[value];
            if (const double gain = whole - CodeLengthOf(left) - CodeLengthOf(right); gain > bestGain) {
                bestGain = gain;
                best = cut;
            }
        }
        if (best) {
            open.push_back({from, *best});
            open.push_back({*best, to});
        } else {
            ++parts;
        }
    }
    return parts;
}

template <typename Work>
double Seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CutSearchScaling()
{
    std::printf("\nThe cut search on windows of %llu bytes that take turns being random, zeros and text; %s, one thread\n",
                static_cast<unsigned long long>(Window), ProcessorName().c_str());
    std::printf("%8s %10s %12s %14s %14s %16s %12s\n", "windows", "seconds", "us/window", "per window/1k",
                "n log n/1k", "every cut (s)", "every/search");
    double first = 0;
    for (const std::size_t count : {1024, 2048, 4096, 8192}) {
        const std::vector<ByteCounts> windows = CyclingWindows(count);
        std::size_t parts = 0;
        const double seconds = Seconds([&] { parts = CutWindows(windows).size(); });
        const double perWindow = seconds / static_cast<double>(count);
        first = first == 0 ? perWindow : first;
        std::printf("%8zu %10.3f %12.1f %14.2f %14.2f", count, seconds, perWindow * 1e6, perWindow / first,
                    std::log2(static_cast<double>(count)) / 10);
        if (count <= 2048) {
            std::size_t everyCutParts = 0;
            const double everyCut = Seconds([&] { everyCutParts = CutsTryingEveryCut(windows); });
            std::printf(" %16.3f %12.1f%s", everyCut, everyCut / seconds, everyCutParts == parts ? "" : " (other cuts!)");
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("processor", ProcessorName());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CutSearchScaling();
    return 0;
}
