// Days of the log in minutes: `qm74 --log` (run in this process, its clock made up and
// running fast) with a file a day across several midnights and its samples to a broker that
// goes away and comes back again and again, the simulated unit answering at once. What the
// process holds must stay flat once warmed up.
//
// QM74_SOAK_DAYS sets the number of made-up days (bench/soak_bench.sh runs a long one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "broker.h"
#include "logmode.h"
#include "madeupsystem.h"
#include "pseudoterminal.h"
#include "simunit.h"
#include "soakcounts.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kShortDays = 5;
// The made-up clock moves on this far with each reading (one a sample, and one for each
// time-out or coming and going of the port): a day is 1440 readings; the counts are taken
// every 300.
constexpr int kSecondsPerReading = 60;
constexpr int kReadingsPerDay = 86400 / kSecondsPerReading;
constexpr int kCountEvery = 300;
// The broker's first absence and the files' and the library's first use come within them.
constexpr std::size_t kWarmUpCounts = 8;

int daysWanted() {
    const char* named = std::getenv("QM74_SOAK_DAYS");
    const int days = named != nullptr ? std::atoi(named) : 0;
    return days > 0 ? days : kShortDays;
}

// From 2026-12-15 23:00 on (the first midnight within a few hundred samples), `seconds` on.
LocalTime madeUpTime(long seconds) {
    seconds += 23 * 3600;
    LocalTime time{2026, 12, 15};
    time.day += static_cast<int>(seconds / 86400);
    time.hour = static_cast<int>(seconds / 3600 % 24);
    time.minute = static_cast<int>(seconds / 60 % 60);
    time.second = static_cast<int>(seconds % 60);
    return time;
}

std::string dayName(int dayOfMonth) {
    char name[40];
    std::snprintf(name, sizeof name, "bench-2026-12-%02d.csv", dayOfMonth);
    return name;
}

TEST(LogSoak, DayFilesAndABrokerAwayAndBackHoldNoMore) {
    const int days = daysWanted();
    // Past the last midnight and a little into that day.
    const long samples = static_cast<long>(days) * kReadingsPerDay + 1000;
    TempFolder folder;
    const MadeUpSystem system;
    SimOptions options;
    options.folder = folder.path();
    options.names = {"COM2"};
    options.lineRate = false;
    SimUnit unit(options);
    unit.start();
    fs::create_directories(folder.path() / "broker");
    Broker broker(folder.path() / "broker");
    broker.start();
    Subscriber watcher(broker.port(), "soak/sample", SubscriberOptions{.clientId = "soak-watcher"});
    ASSERT_TRUE(watcher.waitSubscribed());

    // The broker goes away for a second and comes back, again and again, until the end. What
    // the watcher had when the broker first came back: the feed must go on from there.
    std::atomic<bool> done = false;
    std::atomic<int> absences = 0;
    std::atomic<std::size_t> hadAtFirstReturn = 0;
    std::thread comings([&] {
        while (!done) {
            std::this_thread::sleep_for(2s);
            if (done) {
                break;
            }
            broker.stop();
            std::this_thread::sleep_for(1s);
            broker.start();
            if (absences++ == 0) {
                hadAtFirstReturn = watcher.payloads("soak/sample").size();
            }
        }
    });

    SoakCounts counts({"fds", "threads", "resident KiB"});
    long readings = 0;
    const auto clock = [&] {
        if (readings % kCountEvery == 0) {
            const ProcessCounts held = processCounts(::getpid());
            counts.add(static_cast<int>(readings / kCountEvery),
                       {held.fds, held.threads, held.residentKiB});
        }
        return madeUpTime(readings++ * kSecondsPerReading);
    };
    const int status =
        runLogMode({"COM2", "--interval", "1", "--samples", std::to_string(samples), "--out",
                    (folder.path() / "bench-%Y-%m-%d.csv").string(), "--mqtt", broker.url("soak")},
                   folder.path(), system.roots(), clock);
    done = true;
    comings.join();
    ASSERT_EQ(status, 0);

    // Every sample once, in order, each in its own day's file, which begins with the header.
    long next = 0;
    int files = 0;
    for (int day = 15; fs::exists(folder.path() / dayName(day)); ++day) {
        ++files;
        std::ifstream file(folder.path() / dayName(day));
        std::string line;
        ASSERT_TRUE(std::getline(file, line)) << dayName(day);
        EXPECT_EQ(line, "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL");
        char date[32];
        std::snprintf(date, sizeof date, ",2026-12-%02dT", day);
        while (std::getline(file, line)) {
            ASSERT_EQ(line.substr(0, line.find(',')), std::to_string(next)) << dayName(day);
            ASSERT_EQ(line.find(date), line.find(',')) << line;
            ++next;
        }
    }
    EXPECT_GT(files, days);
    EXPECT_EQ(next, samples);
    // Samples kept while the broker was away went out once it was back.
    EXPECT_GT(absences, 0);
    EXPECT_TRUE(watcher.waitFor("soak/sample", hadAtFirstReturn + 1, 20s));

    const std::vector<SoakCounts::Limit> limits = {
        {"fds", 2, 0}, {"threads", 1, 0}, {"resident KiB", 2048, 0}};
    EXPECT_TRUE(counts.flat(kWarmUpCounts, limits));
    std::printf(
        "%ld samples in %d day files (%.1f made-up hours; %.1f hours of bench time at "
        "interval 1), the broker away %d times\n%s",
        samples, files, static_cast<double>(readings * kSecondsPerReading) / 3600,
        static_cast<double>(samples) / 36000, absences.load(), counts.table(kWarmUpCounts).c_str());
}

}  // namespace
