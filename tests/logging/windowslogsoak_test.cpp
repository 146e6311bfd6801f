// Days of the log on Windows in minutes: qm74-logsoak.exe under wine runs `qm74.com --log`
// in its own process with a made-up clock (tests/logging/windows/logsoakprogram.cpp), the
// simulated unit on a pseudo-terminal mapped as its COM2 by the wine runner, a file a day
// across several midnights and its samples to a broker of this test's that goes away and
// comes back again and again, as in the log's soak on Linux (linux/logsoak_test.cpp). The
// program counts what it holds every 300 readings; once warmed up, the counts must stay
// flat.
//
// QM74_SOAK_DAYS sets the number of made-up days (bench/soak_bench.sh runs a long one).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "broker.h"
#include "childprocess.h"
#include "logsoak.h"
#include "pseudoterminal.h"
#include "simunit.h"
#include "soakcounts.h"

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The broker's first absence, the files' and the library's first use, and wine's own
// settling (its first serial wait, the heap's first growth) come within them.
constexpr std::size_t kWarmUpCounts = 8;
// The runner says so when wine cannot run here at all.
constexpr int kWineSkipped = 77;

// The Windows build tree's program: the one named when this was built, or another build's
// (bench/soak_bench.sh names one) by QM74_WINDOWS_BUILD when it is run.
std::string logSoakProgram() {
    const char* named = std::getenv("QM74_WINDOWS_BUILD");
    return named != nullptr ? (fs::path(named) / "qm74-logsoak.exe").string()
                            : QM74_LOG_SOAK_PROGRAM;
}

TEST(LogSoak, UnderWineDayFilesAndABrokerAwayAndBackHoldNoMore) {
    const int days = soakclock::daysWanted();
    const long samples = soakclock::samplesFor(days);
    TempFolder folder;
    SimOptions options;
    options.folder = folder.path() / "unit";
    options.names = {"COM2"};
    // At the line's speed, as a real unit answers: under wine the feed delivers fewer samples
    // a second than a unit answering at once gives, so what an absence kept would never be
    // worked off and would pass for growth.
    options.lineRate = true;
    options.keptRequests = 1;
    fs::create_directories(options.folder);
    SimUnit unit(options);
    unit.start();
    fs::create_directories(folder.path() / "broker");
    Broker broker(folder.path() / "broker");
    broker.start();
    SampleWatcher watcher(broker, "soak/sample", folder.path() / "watched.txt");
    // A reading a request: the unit answers every one.
    BrokerComings comings(broker, [&unit] { return static_cast<long>(unit.requestCount()); });

    // About 400 samples a second at the line's speed, half that allowed; the first prefix
    // takes 20 s more.
    const auto deadline = std::chrono::seconds(120 + samples / 200);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) {
            environment.emplace_back(*e);
        }
    }
    ChildProcess program(
        {QM74_WINE_RUNNER, "--timeout", std::to_string(deadline.count()), "--com",
         "COM2=" + unit.slavePath(), "--", logSoakProgram(), folder.path().string(), "COM2",
         "--interval", "1", "--samples", std::to_string(samples), "--out",
         (folder.path() / "bench-%Y-%m-%d.csv").string(), "--mqtt", broker.url("soak")},
        environment, folder.path() / "out.txt", folder.path() / "err.txt");
    const std::optional<int> status = program.wait(deadline + 30s);
    comings.stop();
    std::ifstream errors(folder.path() / "err.txt", std::ios::binary);
    const std::string said{std::istreambuf_iterator<char>(errors), {}};
    if (status == kWineSkipped) {
        GTEST_SKIP() << said;
    }
    ASSERT_EQ(status, 0) << said;

    // Every sample once, in order, each in its own day's file, which begins with the header.
    int files = 0;
    ASSERT_TRUE(dayFilesHoldEverySample(folder.path(), samples, files));
    EXPECT_GT(files, days);
    EXPECT_TRUE(fedOnPastTheFirstAbsence(comings, watcher)) << said;
    EXPECT_NE(said.find("lost the broker at 127.0.0.1:"), std::string::npos) << said;

    SoakCounts counts({"handles", "threads", "private KiB"});
    std::ifstream in(folder.path() / "soak.txt", std::ios::binary);
    long readings = -1;
    for (std::string first; in >> first;) {
        if (first == "readings") {
            in >> readings;
            continue;
        }
        std::vector<long> values(3);
        in >> values[0] >> values[1] >> values[2];
        counts.add(std::stoi(first), values);
    }
    EXPECT_GE(readings, samples);
    EXPECT_EQ(counts.size(), static_cast<std::size_t>((readings - 1) / soakclock::kCountEvery + 1));
    const std::vector<SoakCounts::Limit> limits = {
        {"handles", 4, 0}, {"threads", 1, 0}, {"private KiB", 2048, 0}};
    EXPECT_TRUE(counts.flat(kWarmUpCounts, limits));
    std::printf(
        "%s",
        soakSummary(samples, files, readings, comings.absences(), counts, kWarmUpCounts).c_str());
}

}  // namespace
