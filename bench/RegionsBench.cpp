// How long finding the regions takes next to the profile pass it rides on:
// FindRegions over the most windows a profile has, for data from one source
// (one cut tried) and for data that changes every 64 windows (a cut tried in
// every part, down to the parts), and the profile of 16 MiB with and without
// keeping its windows' counts.
#include "EntropyProfile.h"
#include "Regions.h"

#include <benchmark/benchmark.h>

#include <random>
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

BENCHMARK_MAIN();
