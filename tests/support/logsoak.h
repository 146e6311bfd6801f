#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "broker.h"
#include "childprocess.h"
#include "soakclock.h"
#include "soakcounts.h"

// The parts of the log's soaks (the log in this process, and on Windows under wine) that
// play the world around it: the broker's comings and goings, its watcher, the check of the
// day files.

// The broker goes away after the first made-up day and again at most every third (later
// where the log has run past that day meanwhile), at least six seconds after it came back
// (the program tries again a second after a loss), one second for a held log; `readings`
// says how far the log has got. From construction until stop().
//
// Each absence lasts half a second, or, with `awayReadings`, that many readings of a log
// whose clock calls holdWhileAway(): it is held there until the broker is back and the feed
// has had its second to reconnect. What the feed keeps while the broker is away is bounded
// by design, and memory that once held a backlog stays with the process; absences of real
// time keep more samples the faster the machine, so that the longest of them, not a leak,
// sets the memory at the end.
class BrokerComings {
  public:
    BrokerComings(Broker& broker, std::function<long()> readings, long awayReadings = 0);
    ~BrokerComings();
    BrokerComings(const BrokerComings&) = delete;
    BrokerComings& operator=(const BrokerComings&) = delete;

    void stop();
    // Called by the log's clock before each reading.
    void holdWhileAway(long reading) const;
    int absences() const { return m_absences; }
    // The reading at which it first went away; -1 while it has not.
    long firstAbsence() const { return m_firstAbsence; }

  private:
    void run();

    Broker& m_broker;
    std::function<long()> m_readings;
    const long m_awayReadings;
    std::atomic<bool> m_done = false;
    std::atomic<long> m_awaySince = -1;  // the reading it went away at; -1 while it is there
    std::atomic<int> m_absences = 0;
    std::atomic<long> m_firstAbsence = -1;
    std::thread m_thread;
};

// The broker's samples as a watcher sees them: mosquitto_sub, a process of its own so that
// the messages it keeps are not counted with the log, in a persistent session (it misses
// nothing while the broker is away), a line a message in `file`.
class SampleWatcher {
  public:
    SampleWatcher(const Broker& broker, const std::string& topic, std::filesystem::path file);
    ~SampleWatcher();
    SampleWatcher(const SampleWatcher&) = delete;
    SampleWatcher& operator=(const SampleWatcher&) = delete;

    // The highest sample number it has seen; -1 for none.
    long highestSeen() const;
    // Whether it sees a sample past `sample` within 20 s.
    bool seesPast(long sample) const;

  private:
    std::filesystem::path m_file;
    ChildProcess m_process;
};

// Samples taken while the broker was away, or after, went out once it was back: the broker
// went away at least once, and the watcher sees a sample past the first absence.
::testing::AssertionResult fedOnPastTheFirstAbsence(const BrokerComings& comings,
                                                    const SampleWatcher& watcher);

// The day files bench-2026-12-DD.csv in `folder`, from the made-up clock's first day on:
// each begins with the header and holds only its day's rows, and together they hold every
// one of `samples` once, in order. `files` is set to their number.
::testing::AssertionResult dayFilesHoldEverySample(const std::filesystem::path& folder,
                                                   long samples, int& files);

// "N samples in F day files (H made-up hours; B hours of bench time at interval 1), the
// broker away A times" and the counts' table, for a person.
std::string soakSummary(long samples, int files, long readings, int absences,
                        const SoakCounts& counts, std::size_t warmUp);
