// Days of the log in minutes: `qm74 --log` (run in this process, its clock made up and
// running fast) with a file a day across several midnights and its samples to a broker that
// goes away and comes back again and again, the simulated unit answering at once. What the
// process holds must stay flat once warmed up.
//
// QM74_SOAK_DAYS sets the number of made-up days (bench/soak_bench.sh runs a long one).
#include "logsoak.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "broker.h"
#include "logmode.h"
#include "madeupsystem.h"
#include "pseudoterminal.h"
#include "publishinglogcopy.h"
#include "simunit.h"
#include "soakcounts.h"

namespace fs = std::filesystem;

namespace {

// The broker's first absence and the files' and the library's first use come within them.
constexpr std::size_t kWarmUpCounts = 8;
// The samples kept while the broker is away, the same each time.
constexpr long kAwayReadings = 300;

TEST(LogSoak, DayFilesAndABrokerAwayAndBackHoldNoMore) {
    const int days = soakclock::daysWanted();
    const long samples = soakclock::samplesFor(days);
    TempFolder folder;
    const MadeUpSystem system;
    SimOptions options;
    options.folder = folder.path();
    options.names = {"COM2"};
    options.lineRate = false;
    options.keptRequests = 1;  // the unit's own record is not the program's to hold
    SimUnit unit(options);
    unit.start();
    fs::create_directories(folder.path() / "broker");
    Broker broker(folder.path() / "broker");
    broker.start();
    SampleWatcher watcher(broker, "soak/sample", folder.path() / "watched.txt");
    // The feed must go on past the sample of the broker's first absence.
    std::atomic<long> readings = 0;
    BrokerComings comings(
        broker, [&readings] { return readings.load(); }, kAwayReadings);

    SoakCounts counts({"fds", "threads", "resident KiB"});
    const auto clock = [&] {
        comings.holdWhileAway(readings);
        if (readings % soakclock::kCountEvery == 0) {
            const ProcessCounts held = processCounts(::getpid());
            counts.add(static_cast<int>(readings / soakclock::kCountEvery),
                       {held.fds, held.threads, held.residentKiB});
        }
        return soakclock::madeUpTime(readings++ * soakclock::kSecondsPerReading);
    };
    PublishingLogCopy feed;
    const int status =
        runLogMode({"COM2", "--interval", "1", "--samples", std::to_string(samples), "--out",
                    (folder.path() / "bench-%Y-%m-%d.csv").string(), "--mqtt", broker.url("soak")},
                   folder.path(), system.roots(), &feed, clock);
    comings.stop();
    ASSERT_EQ(status, 0);

    // Every sample once, in order, each in its own day's file, which begins with the header.
    int files = 0;
    ASSERT_TRUE(dayFilesHoldEverySample(folder.path(), samples, files));
    EXPECT_GT(files, days);
    EXPECT_TRUE(fedOnPastTheFirstAbsence(comings, watcher));

    const std::vector<SoakCounts::Limit> limits = {
        {"fds", 2, 0}, {"threads", 1, 0}, {"resident KiB", 2048, 0}};
    EXPECT_TRUE(counts.flat(kWarmUpCounts, limits));
    std::printf(
        "%s",
        soakSummary(samples, files, readings, comings.absences(), counts, kWarmUpCounts).c_str());
}

}  // namespace
