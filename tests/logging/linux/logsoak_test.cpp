// Days of the log in minutes: `qm74 --log` (run in this process, its clock made up and
// running fast) with a file a day across several midnights and its samples to a broker that
// goes away and comes back again and again, the simulated unit answering at once. What the
// process holds must stay flat once warmed up.
//
// QM74_SOAK_DAYS sets the number of made-up days (bench/soak_bench.sh runs a long one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "broker.h"
#include "childprocess.h"
#include "logmode.h"
#include "madeupsystem.h"
#include "pseudoterminal.h"
#include "publishinglogcopy.h"
#include "simunit.h"
#include "soakcounts.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kShortDays = 15;
// The made-up clock moves on this far with each reading (one a sample, and one for each
// time-out or coming and going of the port): a day is 1440 readings; the counts are taken
// every 300.
constexpr int kSecondsPerReading = 60;
constexpr int kReadingsPerDay = 86400 / kSecondsPerReading;
constexpr int kCountEvery = 300;
// The broker's first absence and the files' and the library's first use come within them.
constexpr std::size_t kWarmUpCounts = 8;
// Each absence of the broker lasts this many readings: the measurement is held there until
// the broker is back and the feed has had its second to reconnect. What the feed keeps
// while the broker is away is bounded by design (at most Publisher::kDefaultKept samples,
// about 8 MB), and memory that once held a backlog stays with the process; absences of
// real time would keep more samples the faster the machine, so that the longest of them,
// not a leak, would set the memory at the end.
constexpr long kAwayReadings = 300;
constexpr auto kReconnectTime = std::chrono::milliseconds(1500);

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
    options.keptRequests = 1;  // the unit's own record is not the program's to hold
    SimUnit unit(options);
    unit.start();
    fs::create_directories(folder.path() / "broker");
    Broker broker(folder.path() / "broker");
    broker.start();
    // The watcher is a process of its own (mosquitto_sub, a persistent session), so that
    // the messages it keeps are not counted here; a line a message. The highest sample
    // number it has seen:
    const fs::path watched = folder.path() / "watched.txt";
    const auto highestSeen = [&watched] {
        std::ifstream in(watched);
        long highest = -1;
        for (std::string line; std::getline(in, line);) {
            const std::string number = jsonField(line, "sample");
            highest = number.empty() ? highest : std::max(highest, std::stol(number));
        }
        return highest;
    };
    ChildProcess watcher(
        {"/usr/bin/stdbuf", "-oL", "/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p",
         std::to_string(broker.port()), "-t", "soak/sample", "-q", "1", "-c", "-i", "soak-watcher"},
        {}, watched);
    // The broker goes away after the first made-up day and again every third (a second at
    // least after the feed is connected again), for kAwayReadings readings. The feed must go
    // on past the sample of the first absence.
    std::atomic<long> readings = 0;
    std::atomic<bool> done = false;
    std::atomic<int> absences = 0;
    std::atomic<long> firstAbsence = -1;
    std::atomic<long> awaySince = -1;
    std::thread comings([&] {
        for (long next = kReadingsPerDay; !done; next += 3 * kReadingsPerDay) {
            while (!done && readings < next) {
                std::this_thread::sleep_for(20ms);
            }
            if (done) {
                break;
            }
            broker.stop();
            awaySince = readings.load();
            if (absences++ == 0) {
                firstAbsence = awaySince.load();
            }
            while (!done && readings - awaySince < kAwayReadings) {
                std::this_thread::sleep_for(5ms);
            }
            broker.start();
            std::this_thread::sleep_for(kReconnectTime);
            awaySince = -1;
            for (int i = 0; i < 10 && !done; ++i) {
                std::this_thread::sleep_for(100ms);
            }
        }
        awaySince = -1;
    });

    SoakCounts counts({"fds", "threads", "resident KiB"});
    const auto clock = [&] {
        while (awaySince >= 0 && readings - awaySince >= kAwayReadings && !done) {
            std::this_thread::sleep_for(5ms);
        }
        if (readings % kCountEvery == 0) {
            const ProcessCounts held = processCounts(::getpid());
            counts.add(static_cast<int>(readings / kCountEvery),
                       {held.fds, held.threads, held.residentKiB});
        }
        return madeUpTime(readings++ * kSecondsPerReading);
    };
    PublishingLogCopy feed;
    const int status =
        runLogMode({"COM2", "--interval", "1", "--samples", std::to_string(samples), "--out",
                    (folder.path() / "bench-%Y-%m-%d.csv").string(), "--mqtt", broker.url("soak")},
                   folder.path(), system.roots(), &feed, clock);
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
    // Samples taken while the broker was away, or after, went out once it was back.
    ASSERT_GT(absences, 0);
    bool fedOn = false;
    for (int i = 0; i < 200 && !fedOn; ++i) {
        fedOn = highestSeen() > firstAbsence;
        if (!fedOn) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(fedOn) << "the broker first went away at sample " << firstAbsence
                       << "; the highest sample it had: " << highestSeen();
    watcher.terminate(5s);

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
