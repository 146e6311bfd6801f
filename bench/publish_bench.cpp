// What publishing to an MQTT broker costs: the measuring thread's time per sample handed to
// the publisher, the samples per second of `qm74 --log` at line rate with and without
// --mqtt, and the memory kept while the broker is away. A broker of its own (Debian's
// mosquitto) on a loopback port, the simulated unit on a pseudo-terminal. Prints a table.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broker.h"
#include "childprocess.h"
#include "pseudoterminal.h"
#include "publisher.h"
#include "simunit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr auto kLineRatePeriod = std::chrono::microseconds(1'000'000 / 480);

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double childrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

PublishConfig configFor(const std::string& url) {
    std::string error;
    return {*parseMqttUrl(url, error), {}, {}};
}

SampleRow row(std::uint64_t n) {
    return {n, localTimeNow(), static_cast<std::uint16_t>(n % 600), 310,
            static_cast<std::uint8_t>(n)};
}

struct CallFigures {
    double meanWallUs = 0;
    double medianWallUs = 0;
    double p99WallUs = 0;
    double maxWallUs = 0;
    double threadUs = 0;        // the calling thread's processor time per call, mean
    double medianThreadUs = 0;  // and median
};

// Hands `count` samples to the publisher, one every `period` (zero: back to back).
CallFigures handOver(Publisher& publisher, int count, std::chrono::microseconds period) {
    std::vector<double> walls;
    std::vector<double> cpus;
    walls.reserve(static_cast<std::size_t>(count));
    cpus.reserve(static_cast<std::size_t>(count));
    double threadTotal = 0;
    auto next = Clock::now();
    for (int i = 0; i < count; ++i) {
        const SampleRow sample = row(static_cast<std::uint64_t>(i));
        const double cpu0 = threadSeconds();
        const auto t0 = Clock::now();
        publisher.publishSample(sample, "COM2");
        const auto t1 = Clock::now();
        cpus.push_back((threadSeconds() - cpu0) * 1e6);
        threadTotal += cpus.back();
        walls.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (period.count() > 0) {
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    CallFigures figures;
    for (const double w : walls) {
        figures.meanWallUs += w;
    }
    figures.meanWallUs /= static_cast<double>(count);
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    figures.medianWallUs = walls[walls.size() / 2];
    figures.medianThreadUs = cpus[cpus.size() / 2];
    figures.p99WallUs = walls[static_cast<std::size_t>(count * 99 / 100)];
    figures.maxWallUs = walls.back();
    figures.threadUs = threadTotal / count;
    return figures;
}

struct LogRun {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

LogRun runLog(const fs::path& folder, std::vector<std::string> args) {
    std::vector<std::string> argv = {(folder / "qm74").string(), "--log"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    const double cpu0 = childrenSeconds();
    const auto t0 = Clock::now();
    ChildProcess program(argv, env, folder / "out.txt", folder / "err.txt");
    program.wait(120s);
    return {std::chrono::duration<double>(Clock::now() - t0).count(), childrenSeconds() - cpu0};
}

}  // namespace

int main() {
    TempFolder folder;
    fs::copy_file(QM74_BINARY, folder.path() / "qm74");
    Broker broker(folder.path());
    broker.start();
    // Someone reads the samples, so that the broker passes each one on as in a lab.
    Subscriber watcher(broker.port(), "bench/#");
    watcher.waitSubscribed();

    std::printf("| figure | value |\n|---|---|\n");
    // First, while the heap is still small: what the kept messages take.
    {
        // Ten minutes at line rate with the broker away, pushed as fast as it goes.
        const std::string away = "mqtt://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/x";
        std::ostringstream said;
        const long before = statusKb("VmRSS");
        Publisher publisher(configFor(away), "", "bench-run", "bench", said);
        std::string error;
        int status = 0;
        publisher.start(error, status);
        constexpr int kTenMinutes = 480 * 600;
        const CallFigures figures = handOver(publisher, kTenMinutes, {});
        const long after = statusKb("VmRSS");
        const long peak = statusKb("VmHWM");
        // Paced as at line rate, with nothing for the network thread to send: the hand-over
        // without waking it.
        const CallFigures paced = handOver(publisher, 2400, kLineRatePeriod);
        const auto summary = publisher.finish(0ms);
        std::printf(
            "| broker away, %d samples pushed, then %llu more at 480 a second: kept / "
            "dropped | %llu / %llu |\n",
            kTenMinutes, static_cast<unsigned long long>(summary.published - kTenMinutes),
            static_cast<unsigned long long>(summary.undelivered - summary.dropped),
            static_cast<unsigned long long>(summary.dropped));
        std::printf(
            "| the same: resident memory grown by (peak of the process) | %.1f MB (%.1f MB) |\n",
            static_cast<double>(after - before) / 1024.0, static_cast<double>(peak) / 1024.0);
        std::printf("| the same: wall per sample handed over, mean / p99 | %.2f / %.2f µs |\n",
                    figures.meanWallUs, figures.p99WallUs);
        std::printf(
            "| broker away, 480 a second: measuring thread's processor time per sample, median "
            "/ mean | %.2f / %.2f µs |\n",
            paced.medianThreadUs, paced.threadUs);
    }
    {
        std::ostringstream said;
        Publisher publisher(configFor(broker.url("bench/direct")), "", "bench-run", "bench", said);
        std::string error;
        int status = 0;
        publisher.start(error, status);
        std::this_thread::sleep_for(500ms);  // connected
        const CallFigures paced = handOver(publisher, 4800, kLineRatePeriod);
        std::printf(
            "| one sample handed over, 480 a second, broker up: wall median / mean / p99 / max | "
            "%.2f / %.2f / %.2f / %.1f µs |\n",
            paced.medianWallUs, paced.meanWallUs, paced.p99WallUs, paced.maxWallUs);
        std::printf(
            "| the same: measuring thread's processor time per sample, median / mean | %.2f / "
            "%.2f µs |\n",
            paced.medianThreadUs, paced.threadUs);
        const auto burstStart = Clock::now();
        const CallFigures burst = handOver(publisher, 100'000, {});
        std::printf(
            "| 100 000 back to back, broker up: wall mean / p99 per sample | %.2f / %.2f µs |\n",
            burst.meanWallUs, burst.p99WallUs);
        const auto summary = publisher.finish(60s);
        const double seconds = std::chrono::duration<double>(Clock::now() - burstStart).count();
        std::printf(
            "| the same through one broker to one subscriber, QoS 1, acknowledged | %.0f "
            "messages/s (%llu of %llu delivered) |\n",
            100'000.0 / seconds, static_cast<unsigned long long>(summary.delivered),
            static_cast<unsigned long long>(summary.published));
    }
    {
        // The log at line rate: the difference of a short and a long run leaves out the
        // start-up and the end.
        SimOptions options;
        options.folder = folder.path();
        options.names = {"COM2"};
        SimUnit sim(options);
        sim.start();
        constexpr int kFew = 500;
        constexpr int kMany = 5500;
        const std::string out = (folder.path() / "log.csv").string();
        for (const bool publishing : {false, true}) {
            std::vector<std::string> args = {"COM2", "--interval", "1", "--out", out};
            if (publishing) {
                args.insert(args.end(), {"--mqtt", broker.url("bench/log")});
            }
            auto few = args;
            few.insert(few.end(), {"--samples", std::to_string(kFew)});
            auto many = args;
            many.insert(many.end(), {"--samples", std::to_string(kMany)});
            const LogRun a = runLog(folder.path(), few);
            const LogRun b = runLog(folder.path(), many);
            std::printf(
                "| qm74 --log at line rate%s: samples/s (processor time per sample) | %.0f /s "
                "(%.1f µs) |\n",
                publishing ? " with --mqtt" : "", (kMany - kFew) / (b.wallSeconds - a.wallSeconds),
                (b.cpuSeconds - a.cpuSeconds) * 1e6 / (kMany - kFew));
        }
        sim.stop();
    }
    return 0;
}
