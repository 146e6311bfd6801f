// `qm74 --log` over a recording port and a scripted pump, its clock made up, writing real
// files through the system's own calls.
#include "logsession.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "recordingport.h"
#include "scriptedpump.h"
#include "textfolder.h"

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// The local time `ms` milliseconds after 2026-12-15 00:00.
LocalTime madeUpTime(std::int64_t ms) {
    LocalTime time{2026, 12, 15};
    time.day += static_cast<int>(ms / kDayMs);
    const int inDay = static_cast<int>(ms % kDayMs);
    time.hour = inDay / 3'600'000;
    time.minute = inDay / 60'000 % 60;
    time.second = inDay / 1000 % 60;
    time.millisecond = inDay % 1000;
    return time;
}

// The log's system with a unit that answers every request at once, and waits of one tick
// each, counted over every run.
class ScriptedLogSystem : public LogSystem {
  public:
    ScriptedLogSystem() {
        unit.onRequest = [this](std::uint8_t) {
            const auto n = static_cast<std::uint8_t>(unit.written.size());
            unit.feed({0x55, 0x01, n, 0x00, 0x0A, 0x05, 0x0A});
        };
    }

    void watchStops() override {}
    SerialPort& port() override { return unit; }
    std::unique_ptr<LogPump> makePump(LogState& state, const LogFile&,
                                      std::function<void()>) override {
        auto pump = std::make_unique<Pump>(state);
        pump->scripted.onWait = [this] { ++ticks; };
        for (auto& [tick, action] : m_actions) {
            pump->scripted.at(tick - ticks, std::move(action));
        }
        m_actions.clear();
        return pump;
    }

    // Runs `action` at that tick, counted over every run, in the run that has it.
    void at(int tick, std::function<void()> action) { m_actions.emplace(tick, std::move(action)); }

    RecordingPort unit;
    int ticks = 0;

  private:
    struct Pump : LogPump {
        explicit Pump(LogState& state) : scripted(state.replyTicks, state.paceTicks) {}
        void ProcessMessages() override { scripted.ProcessMessages(); }
        void WaitMessage(WakeHandle wake) override { scripted.WaitMessage(wake); }
        const std::string& failure() const override { return none; }
        ScriptedPump scripted;
        std::string none;
    };
    std::multimap<int, std::function<void()>> m_actions;
};

// The samples' numbers of a log file, each row checked to be of `day` (2026-12-DD).
std::vector<std::uint64_t> samplesOf(const std::string& text, const std::string& day) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, kCsvHeader);
    std::vector<std::uint64_t> samples;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',');
        EXPECT_EQ(line.substr(comma + 1, 11), "2026-12-" + day + "T") << line;
        samples.push_back(std::stoull(line.substr(0, comma)));
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    return samples;
}

// A dated log across a made-up midnight: each day's rows in that day's file, which begins
// with its header; the lock goes with the rows; a run started again continues the day's.
TEST(LogSession, ADatedLogBeginsEachDaysFileAndLosesNoRow) {
    TextFolder folder;
    ScriptedLogSystem system;
    std::int64_t startMs = kDayMs - 10'000;  // 23:59:50.000
    int startTick = 0;
    const auto clock = [&] { return madeUpTime(startMs + (system.ticks - startTick) * 100); };
    const std::string pattern = (folder.path() / "bench-%Y-%m-%d.csv").string();
    const std::string before = (folder.path() / "bench-2026-12-15.csv").string();
    const std::string after = (folder.path() / "bench-2026-12-16.csv").string();
    system.at(150, [&] {
        LogFile other;
        EXPECT_EQ(other.open(after), LogFile::Result::InUse);
        EXPECT_EQ(other.open(before), LogFile::Result::Ready) << "the last day's file is free";
    });
    // A sample a tick.
    const std::vector<std::string> args = {"COM2",  "--interval", "2",
                                           "--out", pattern,      "--samples"};
    auto withSamples = [&](const char* count) {
        std::vector<std::string> all = args;
        all.emplace_back(count);
        return all;
    };
    ASSERT_EQ(runLogSession(withSamples("300"), folder.path(), system, clock), 0);

    std::vector<std::uint64_t> samples = samplesOf(folder.read("bench-2026-12-15.csv"), "15");
    EXPECT_GT(samples.size(), 50u);
    const std::vector<std::uint64_t> newDays = samplesOf(folder.read("bench-2026-12-16.csv"), "16");
    samples.insert(samples.end(), newDays.begin(), newDays.end());
    std::vector<std::uint64_t> expected(300);
    for (std::uint64_t i = 0; i < expected.size(); ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(samples, expected);

    const std::string endOfTheLastDay = folder.read("bench-2026-12-15.csv");
    startMs = kDayMs + 300'000;  // 00:05 the next day
    startTick = system.ticks;
    ASSERT_EQ(runLogSession(withSamples("3"), folder.path(), system, clock), 0);
    EXPECT_EQ(folder.read("bench-2026-12-15.csv"), endOfTheLastDay);
    std::vector<std::uint64_t> today(newDays);
    today.insert(today.end(), {300, 301, 302});
    EXPECT_EQ(samplesOf(folder.read("bench-2026-12-16.csv"), "16"), today);
}

}  // namespace
