// What watching a bench costs: the delay from the bench's reply (the sample handed to its
// publisher) to the watcher's pixel (drawn on its canvas) through a broker of its own on a
// loopback port at line rate, for one watcher and for 20 of one bench; and the watcher's
// processor time per sample beside the bench's own drawing of it. Prints a table.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "broker.h"
#include "fileview.h"
#include "plot.h"
#include "pseudoterminal.h"
#include "publisher.h"
#include "topicsubscriber.h"
#include "watch.h"
#include "watchfeed.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kLineRatePeriod = std::chrono::microseconds(1'000'000 / 480);
constexpr int kSamples = 4800;  // 10 s at line rate

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

SampleRow row(std::uint64_t n) {
    return {n % 601, localTimeNow(), static_cast<std::uint16_t>((n * 7) % 640),
            static_cast<std::uint16_t>(300 + n % 50), static_cast<std::uint8_t>((n / 13) % 16)};
}

// A watcher as the window has it, drawing on its own canvas on the subscriber's thread, and
// noting when each sample was drawn.
class TimedWatcher : public SubscriberListener {
  public:
    explicit TimedWatcher(const std::vector<Clock::time_point>& sent)
        : m_sent(sent), m_watch("bench @ broker", m_said), m_drawnAt(sent.size()) {}

    void brokerLink(bool up) override {
        if (up) {
            m_up = true;
        }
    }
    void message(const std::string& topic, std::string payload, bool retained) override {
        const auto result =
            m_watch.take(topic, payload, retained, localTimeNow(), m_canvas, TraceOptions{});
        if (!result.drawn) {
            return;
        }
        const auto now = Clock::now();
        const std::size_t n = m_count.fetch_add(1);
        if (n < m_drawnAt.size()) {
            m_drawnAt[n] = now;
        }
    }
    bool up() const { return m_up; }
    std::size_t drawn() const { return m_count; }
    // The delays of the samples drawn, in ms; samples arrive in order here.
    std::vector<double> delays() const {
        std::vector<double> out;
        for (std::size_t i = 0; i < std::min<std::size_t>(m_count, m_sent.size()); ++i) {
            out.push_back(
                std::chrono::duration<double, std::milli>(m_drawnAt[i] - m_sent[i]).count());
        }
        return out;
    }

  private:
    const std::vector<Clock::time_point>& m_sent;
    std::ostringstream m_said;
    Watch m_watch;
    Canvas m_canvas{872, 591, clSilver};
    std::vector<Clock::time_point> m_drawnAt;
    std::atomic<std::size_t> m_count{0};
    std::atomic<bool> m_up{false};
};

struct DelayFigures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    std::size_t drawn = 0;
};

DelayFigures figuresOf(std::vector<double> delays) {
    DelayFigures f;
    f.drawn = delays.size();
    if (delays.empty()) {
        return f;
    }
    std::sort(delays.begin(), delays.end());
    f.p50 = delays[delays.size() / 2];
    f.p99 = delays[delays.size() * 99 / 100];
    f.max = delays.back();
    return f;
}

// `watchers` watch one bench that sends kSamples at line rate, each sample in its sweep and
// column as the window sends them.
DelayFigures watchAtLineRate(const Broker& broker, int watchers, double& watcherCpuUs) {
    std::string error;
    const std::string url = broker.url("lab/bench");
    const PublishConfig config{*parseMqttUrl(url, error), {}, {}};
    std::vector<Clock::time_point> sent(kSamples);
    std::vector<std::unique_ptr<TimedWatcher>> listeners;
    std::vector<std::unique_ptr<TopicSubscriber>> subscribers;
    std::ostringstream said;
    for (int i = 0; i < watchers; ++i) {
        listeners.push_back(std::make_unique<TimedWatcher>(sent));
        int status = 0;
        subscribers.push_back(launchTopicSubscriber(config, feedTopics("lab/bench"), "watch", said,
                                                    *listeners.back(), status));
    }
    for (const auto& l : listeners) {
        while (!l->up()) {
            std::this_thread::sleep_for(10ms);
        }
    }
    Publisher publisher(config, {}, isoTimeWithOffset(localTimeNow()), "bench", said);
    int status = 0;
    publisher.start(error, status);
    std::this_thread::sleep_for(500ms);
    timespec cpu0{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    auto next = Clock::now();
    for (int n = 0; n < kSamples; ++n) {
        const SweepPlace place{static_cast<std::uint64_t>(n / 601),
                               static_cast<std::uint16_t>(n % 601)};
        sent[static_cast<std::size_t>(n)] = Clock::now();
        publisher.publishSample(row(static_cast<std::uint64_t>(n)), "COM1", &place);
        next += kLineRatePeriod;
        std::this_thread::sleep_until(next);
    }
    const auto deadline = Clock::now() + 10s;
    for (const auto& l : listeners) {
        while (l->drawn() < static_cast<std::size_t>(kSamples) && Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
    }
    timespec cpu1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    const double processUs = (static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) * 1e6 +
                              static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) / 1e3);
    // The bench's publisher shares the process: its share is in the figure too.
    watcherCpuUs = processUs / (static_cast<double>(kSamples) * watchers);
    std::vector<double> all;
    for (const auto& l : listeners) {
        const auto d = l->delays();
        all.insert(all.end(), d.begin(), d.end());
    }
    for (auto& s : subscribers) {
        s->stop();
    }
    publisher.finish(1s);
    DelayFigures f = figuresOf(all);
    f.drawn /= static_cast<std::size_t>(watchers);
    return f;
}

// The watcher's processor time per sample (reading the message, following the sweep,
// drawing) and the bench's own drawing of a sample, over 100 sweeps.
void perSample(double& watcherUs, double& benchUs) {
    constexpr int kSweeps = 100;
    std::vector<std::string> payloads;
    const std::string run = isoTimeWithOffset(localTimeNow());
    for (int n = 0; n < 601 * kSweeps; ++n) {
        const SweepPlace place{static_cast<std::uint64_t>(n / 601),
                               static_cast<std::uint16_t>(n % 601)};
        payloads.emplace_back();
        appendSampleJson(payloads.back(), run, row(static_cast<std::uint64_t>(n)), "COM1", &place);
    }
    std::ostringstream said;
    Watch watch("bench @ broker", said);
    Canvas canvas(872, 591, clSilver);
    const LocalTime now = localTimeNow();
    double t0 = threadSeconds();
    for (const std::string& p : payloads) {
        watch.take("lab/bench/sample", p, false, now, canvas, TraceOptions{});
    }
    watcherUs = (threadSeconds() - t0) * 1e6 / static_cast<double>(payloads.size());

    Canvas benchCanvas(872, 591, clSilver);
    std::uint8_t grid = 0;
    std::array<std::uint8_t, 4> levels{};
    t0 = threadSeconds();
    for (int n = 0; n < 601 * kSweeps; ++n) {
        const SampleRow r = row(static_cast<std::uint64_t>(n));
        const auto x = static_cast<std::uint16_t>(kPlotLeft + n % 601);
        if (n % 601 == 0) {
            ClearPlot(benchCanvas);
            grid = 0;
            levels = {};
        }
        DrawChannel(benchCanvas, x, r.ch1, clGreen, false);
        DrawChannel(benchCanvas, x, r.ch2, clOlive, false);
        DrawLevels(benchCanvas, static_cast<std::uint16_t>(x + 1), r.levels, levels);
        DrawGrid(benchCanvas, grid);
    }
    benchUs = (threadSeconds() - t0) * 1e6 / (601.0 * kSweeps);
}

}  // namespace

// `watch_bench per-sample` stops after the processor times: a run short enough for a profiler.
int main(int argc, char** argv) {
    double watcherUs = 0;
    double benchUs = 0;
    perSample(watcherUs, benchUs);
    std::printf("| figure | value |\n|---|---|\n");
    std::printf("| processor per sample, watcher (read, follow, draw) | %.2f µs |\n", watcherUs);
    std::printf("| processor per sample, the bench's own drawing of it | %.2f µs |\n", benchUs);
    if (argc > 1 && std::string_view(argv[1]) == "per-sample") {
        return 0;
    }

    TempFolder folder;
    Broker broker(folder.path());
    broker.start();
    for (const int watchers : {1, 20}) {
        double cpuUs = 0;
        const DelayFigures f = watchAtLineRate(broker, watchers, cpuUs);
        std::printf(
            "| %d watcher%s, %d samples at 480/s: reply to pixel p50 / p99 / max | "
            "%.1f / %.1f / %.1f ms (%zu drawn each) |\n",
            watchers, watchers == 1 ? "" : "s", kSamples, f.p50, f.p99, f.max, f.drawn);
        std::printf("| %d watcher%s: this process's processor per sample and watcher | %.1f µs |\n",
                    watchers, watchers == 1 ? "" : "s", cpuUs);
    }
    return 0;
}
