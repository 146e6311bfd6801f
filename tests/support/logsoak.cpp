/*
 * Plays the outside world for a long run of the log and judges what came of it. A background
 * thread stops and restarts the broker as the log's reading count passes set marks, and can hold
 * the log's clock meanwhile through shared atomics. A child process writes the broker's messages
 * to a file, which is read afresh whenever the highest sample is asked for. The later checks
 * compare that number with the first absence, and the day files with an unbroken count of samples.
 */
#include "logsoak.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The feed tries again a second after a loss.
constexpr auto kReconnectTime = 1500ms;

}  // namespace

// The thread starts inside the constructor and uses the other members at once, so m_thread must
// stay the last member declared.
BrokerComings::BrokerComings(Broker& broker, std::function<long()> readings, long awayReadings)
    : m_broker(broker),
      m_readings(std::move(readings)),
      m_awayReadings(awayReadings),
      m_thread([this] { run(); }) {}

BrokerComings::~BrokerComings() { stop(); }

// Setting m_done ends the waits in run() and frees a log held in holdWhileAway(). An absence under
// way still restarts the broker before the join returns. A second call, such as the destructor's,
// finds nothing to join.
void BrokerComings::stop() {
    m_done = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_awaySince = -1;
}

// With an absence of 30 readings begun at 1440, reading 1469 passes and reading 1470 waits here
// until m_awaySince is -1 again. Without awayReadings nothing is held.
void BrokerComings::holdWhileAway(long reading) const {
    while (m_awayReadings > 0 && m_awaySince >= 0 && reading - m_awaySince >= m_awayReadings &&
           !m_done) {
        std::this_thread::sleep_for(5ms);
    }
}

void BrokerComings::run() {
    // The marks are fixed at 1440, 5760, 10080 and so on, however late an absence began; a mark
    // already passed starts the next one without a wait.
    for (long next = soakclock::kReadingsPerDay; !m_done; next += 3 * soakclock::kReadingsPerDay) {
        while (!m_done && m_readings() < next) {
            std::this_thread::sleep_for(20ms);
        }
        if (m_done) {
            break;
        }
        m_broker.stop();
        // Read after the stop, so that the mark takes in whatever the log reached while the broker
        // was going down.
        m_awaySince = m_readings();
        if (m_absences++ == 0) {
            m_firstAbsence = m_awaySince.load();
        }
        if (m_awayReadings > 0) {
            // Ends at the same distance from m_awaySince at which holdWhileAway() begins to hold.
            while (!m_done && m_readings() - m_awaySince < m_awayReadings) {
                std::this_thread::sleep_for(5ms);
            }
        } else {
            std::this_thread::sleep_for(500ms);
        }
        m_broker.start();
        // The mark stays set through this pause, so a held log takes no further readings until its
        // feed has had time to reconnect.
        if (m_awayReadings > 0) {
            std::this_thread::sleep_for(kReconnectTime);
        }
        m_awaySince = -1;
        // A held log has reconnected by now.
        for (int i = 0; i < (m_awayReadings > 0 ? 10 : 60) && !m_done; ++i) {
            // Short slices let stop() end the gap of 1 s or 6 s early.
            std::this_thread::sleep_for(100ms);
        }
    }
}

// stdbuf makes the output line-buffered; otherwise messages written to a file would sit in a block
// buffer and highestSeen() would lag. The fixed client id and QoS 1 let the broker queue messages
// for the session kept by -c.
SampleWatcher::SampleWatcher(const Broker& broker, const std::string& topic, fs::path file)
    : m_file(std::move(file)),
      m_process({"/usr/bin/stdbuf", "-oL", "/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p",
                 std::to_string(broker.port()), "-t", topic, "-q", "1", "-c", "-i", "soak-watcher"},
                {}, m_file) {}

SampleWatcher::~SampleWatcher() { m_process.terminate(5s); }

// Reads the whole file on each call. Lines without the field change nothing, and a file that
// cannot be opened gives -1.
long SampleWatcher::highestSeen() const {
    std::ifstream in(m_file);
    long highest = -1;
    for (std::string line; std::getline(in, line);) {
        const std::string number = jsonField(line, "sample");
        highest = number.empty() ? highest : std::max(highest, std::stol(number));
    }
    return highest;
}

bool SampleWatcher::seesPast(long sample) const {
    for (int i = 0; i < 200; ++i) {
        if (highestSeen() > sample) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

::testing::AssertionResult fedOnPastTheFirstAbsence(const BrokerComings& comings,
                                                    const SampleWatcher& watcher) {
    // Must come first: with no absence firstAbsence() is -1, and any sample at all would count as
    // past it.
    if (comings.absences() == 0) {
        return ::testing::AssertionFailure() << "the broker never went away";
    }
    if (!watcher.seesPast(comings.firstAbsence())) {
        return ::testing::AssertionFailure()
               << "the broker first went away at sample " << comings.firstAbsence()
               << "; the highest sample it had: " << watcher.highestSeen();
    }
    return ::testing::AssertionSuccess();
}

namespace {

// Only the day varies, since madeUpTime() raises the day and leaves year and month alone.
std::string dayName(int dayOfMonth) {
    char name[40];
    std::snprintf(name, sizeof name, "bench-2026-12-%02d.csv", dayOfMonth);
    return name;
}

}  // namespace

::testing::AssertionResult dayFilesHoldEverySample(const fs::path& folder, long samples,
                                                   int& files) {
    const int firstDay = soakclock::madeUpTime(0).day;
    long next = 0;
    files = 0;
    // The walk ends at the first day without a file, so rows beyond a gap go uncounted and show up
    // as a shortfall in the final total.
    for (int day = firstDay; fs::exists(folder / dayName(day)); ++day) {
        ++files;
        std::ifstream file(folder / dayName(day), std::ios::binary);
        std::string line;
        if (!std::getline(file, line) || line != kCsvHeader) {
            return ::testing::AssertionFailure() << dayName(day) << " begins with '" << line << "'";
        }
        char date[32];
        std::snprintf(date, sizeof date, ",2026-12-%02dT", day);
        while (std::getline(file, line)) {
            // `next` runs on across the files, so a lost, repeated or swapped row fails here. The
            // date carries its leading comma and must begin at the row's first comma: for sample 7
            // on day 15, "7,2026-12-15T" matches, both being found at position 1.
            if (line.substr(0, line.find(',')) != std::to_string(next) ||
                line.find(date) != line.find(',')) {
                return ::testing::AssertionFailure()
                       << dayName(day) << ": '" << line << "' where sample " << next << " of "
                       << &date[1] << " was due";
            }
            ++next;
        }
    }
    if (next != samples) {
        return ::testing::AssertionFailure()
               << files << " day files hold " << next << " samples of " << samples;
    }
    return ::testing::AssertionSuccess();
}

std::string soakSummary(long samples, int files, long readings, int absences,
                        const SoakCounts& counts, std::size_t warmUp) {
    // For 22600 samples and as many readings this gives 376.7 made-up hours and 0.6 hours of bench
    // time, the latter at 36000 samples an hour.
    char line[256];
    std::snprintf(line, sizeof line,
                  "%ld samples in %d day files (%.1f made-up hours; %.1f hours of bench time at "
                  "interval 1), the broker away %d times\n",
                  samples, files,
                  static_cast<double>(readings * soakclock::kSecondsPerReading) / 3600,
                  static_cast<double>(samples) / 36000, absences);
    return line + counts.table(warmUp);
}
