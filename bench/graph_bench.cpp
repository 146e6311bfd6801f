#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "plot.h"
#include "sweeprecord.h"

namespace {

constexpr int kSamplesPerSweep = kPlotRight - kPlotLeft + 1;

// One full sweep as the measurement draws it: per sample both channels, then the level
// traces one column to the right, then the grid. The clearing at the sweep's start is
// included. range(0) selects line mode.
void BM_FullSweep(benchmark::State& state) {
    const bool lineMode = state.range(0) != 0;
    Canvas canvas(872, 591, clSilver);
    std::uint8_t gridDrawn = 0;
    std::array<std::uint8_t, 4> levelState{};
    for (auto _ : state) {
        ClearPlot(canvas);
        gridDrawn = 0;
        levelState = {};
        for (int i = 0; i < kSamplesPerSweep; ++i) {
            const auto x = static_cast<std::uint16_t>(kPlotLeft + i);
            // A rising ramp and a falling one, with levels that change every few samples.
            DrawChannel(canvas, x, static_cast<std::uint16_t>(i), clGreen, lineMode);
            DrawChannel(canvas, x, static_cast<std::uint16_t>(600 - i), clOlive, lineMode);
            DrawLevels(canvas, static_cast<std::uint16_t>(x + 1), static_cast<std::uint8_t>(i / 7),
                       levelState);
            DrawGrid(canvas, gridDrawn);
        }
        benchmark::DoNotOptimize(canvas.image().pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamplesPerSweep);
    state.counters["per_sample"] =
        benchmark::Counter(kSamplesPerSweep, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullSweep)->ArgName("line")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The record beside the drawing: per sample the clock is read and the sample kept; at the
// sweep's end the CSV text of all 601 is made. Both are counted per sample.
void BM_RecordSweep(benchmark::State& state) {
    SweepRecord record;
    std::size_t bytes = 0;
    for (auto _ : state) {
        record.clear();
        for (int i = 0; i < kSamplesPerSweep; ++i) {
            record.add({static_cast<std::uint64_t>(i), localTimeNow(),
                        static_cast<std::uint16_t>(i * 109), static_cast<std::uint16_t>(600 - i),
                        static_cast<std::uint8_t>(i / 7)});
        }
        const std::string text = record.csv();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamplesPerSweep);
    state.counters["csv_bytes"] = static_cast<double>(bytes);
    state.counters["per_sample"] =
        benchmark::Counter(kSamplesPerSweep, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordSweep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
