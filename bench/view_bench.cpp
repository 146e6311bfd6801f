// A night's log (86,400 rows at one a second, about 6 MB) shown in the window's plot:
// opened to its last sweep, then paged back; and a log of a year's size opened, to show
// that opening reads only what the last page needs. Each counts the reading, the parsing
// and the drawing on the canvas; the file is in the page cache after the first run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fileview.h"
#include "sweeprecord.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNightRows = 86400;
constexpr int kWidth = 872;
constexpr int kHeight = 591;

// A log of `rows` rows, then `last` (a bad line, or nothing), written once per process into
// the temporary folder.
fs::path logFile(const std::string& name, std::uint64_t rows, const std::string& last = "") {
    const fs::path path = fs::temp_directory_path() / ("qm74-view-bench-" + name + ".csv");
    if (fs::exists(path)) {
        return path;
    }
    std::ofstream out(path, std::ios::binary);
    std::string text = std::string(kCsvHeader) + "\n";
    for (std::uint64_t i = 0; i < rows; ++i) {
        const int second = static_cast<int>(i % 86400);
        appendCsvRow(text, {i,
                            {2026, 12, 15, second / 3600, second / 60 % 60, second % 60, 123},
                            static_cast<std::uint16_t>(i % 601),
                            static_cast<std::uint16_t>(600 - i % 601),
                            static_cast<std::uint8_t>(i / 7 % 16)});
        if (text.size() > (1u << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text << last;
    return path;
}

void openToLastSweep(benchmark::State& state, const fs::path& path) {
    Canvas canvas(kWidth, kHeight, clSilver);
    for (auto _ : state) {
        std::string problem;
        const auto view = FileView::open(path, problem);
        if (!view) {
            state.SkipWithError(problem.c_str());
            return;
        }
        drawPage(canvas, view->page(), TraceOptions{});
        benchmark::DoNotOptimize(canvas.image().pixels.data());
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

void BM_OpenNightToLastSweep(benchmark::State& state) {
    openToLastSweep(state, logFile("night", kNightRows));
}
BENCHMARK(BM_OpenNightToLastSweep)->Unit(benchmark::kMillisecond);

// Ten nights: opening costs what a night's does.
void BM_OpenTenNightsToLastSweep(benchmark::State& state) {
    openToLastSweep(state, logFile("ten-nights", 10 * kNightRows));
}
BENCHMARK(BM_OpenTenNightsToLastSweep)->Unit(benchmark::kMillisecond);

// Ten nights ending in a bad line: the line is named without counting the lines before it.
void BM_NameABadLastLineOfTenNights(benchmark::State& state) {
    const fs::path path = logFile("ten-nights-bad", 10 * kNightRows, "864000,x\n");
    for (auto _ : state) {
        std::string problem;
        if (FileView::open(path, problem) || problem.find("it has 2 fields") == std::string::npos) {
            state.SkipWithError("the bad line was not named");
            return;
        }
        benchmark::DoNotOptimize(problem.data());
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_NameABadLastLineOfTenNights)->Unit(benchmark::kMillisecond);

// One Page Up: the page before read and drawn, as the key does it.
void BM_PageUp(benchmark::State& state) {
    std::string problem;
    const auto view = FileView::open(logFile("night", kNightRows), problem);
    if (!view) {
        state.SkipWithError(problem.c_str());
        return;
    }
    Canvas canvas(kWidth, kHeight, clSilver);
    for (auto _ : state) {
        state.PauseTiming();
        view->step(FileView::Step::End, problem);
        state.ResumeTiming();
        view->step(FileView::Step::PageUp, problem);
        drawPage(canvas, view->page(), TraceOptions{});
        benchmark::DoNotOptimize(canvas.image().pixels.data());
    }
}
BENCHMARK(BM_PageUp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
