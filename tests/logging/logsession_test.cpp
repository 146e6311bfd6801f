// `qm74 --log` over a recording port and a scripted pump, its clock made up, writing real
// files through the system's own calls.
#include "logsession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "recordingport.h"
#include "scriptedpump.h"
#include "textfolder.h"

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// The local time `ms` (at least 0) milliseconds after 2026-12-15 00:00, the calendar's
// months and years rolling over.
LocalTime madeUpTime(std::int64_t ms) {
    // Days from 0000-03-01, with the leap days of the Gregorian calendar.
    const std::int64_t days = 740'270 + ms / kDayMs;  // 2026-12-15
    const std::int64_t era = days / 146'097;
    const std::int64_t ofEra = days - era * 146'097;
    const std::int64_t yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36'524 - ofEra / 146'096) / 365;
    const std::int64_t ofYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * ofYear + 2) / 153;  // 0: March
    LocalTime time;
    time.day = static_cast<int>(ofYear - (153 * shiftedMonth + 2) / 5 + 1);
    time.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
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

// A day's file that is there already when the log comes to it (another program put it
// there): the rows go on from its last number, whatever the run's count says.
TEST(LogFile, ADaysFileThatExistsNumbersOnFromItsLastRow) {
    TextFolder folder;
    LogFile out;
    ASSERT_EQ(out.openDated((folder.path() / "bench-%F.csv").string(), madeUpTime(kDayMs - 1000)),
              LogFile::Result::Ready);
    ASSERT_TRUE(out.begin());
    SampleRow row{7, madeUpTime(kDayMs - 500)};
    ASSERT_TRUE(out.writeRow(row));
    folder.write("bench-2026-12-16.csv",
                 std::string(kCsvHeader) + "\n500,2026-12-16T00:00:00.000,0,0,0.00,0.00,0,0,0,0\n");
    for (std::uint64_t next = 8; next < 10; ++next) {
        row = {next, madeUpTime(kDayMs + static_cast<std::int64_t>(next))};
        ASSERT_TRUE(out.writeRow(row)) << out.error();
    }
    EXPECT_EQ(row.sample, 502u);
    out.close();
    EXPECT_EQ(samplesOf(folder.read("bench-2026-12-15.csv"), "15"), std::vector<std::uint64_t>{7});
    EXPECT_EQ(samplesOf(folder.read("bench-2026-12-16.csv"), "16"),
              (std::vector<std::uint64_t>{500, 501, 502}));
}

// A run of a clock script: `samples` samples from `startMs` (after 2026-12-15 00:00), the
// clock 100 ms on a tick, stepped by `stepMs` at tick `stepAt` of the run.
struct ClockRun {
    int samples;
    std::int64_t startMs;
    int stepAt = 0;
    std::int64_t stepMs = 0;
};

struct ClockScript {
    const char* label;
    std::vector<ClockRun> runs;
    std::vector<std::string> days;  // the files that the runs leave, one a day, in order
    bool ownDaysOnly;               // no row stamped by a clock set back
};

void PrintTo(const ClockScript& c, std::ostream* os) { *os << c.label; }

class DatedLogClock : public ::testing::TestWithParam<ClockScript> {};

// Whatever the clock does, each file's numbers rise, no number is in two files, and no
// earlier day's file is written once the log has left it: every number of a day's file is
// below those of the later days' files. Each file begins with its header, and no row is
// lost.
TEST_P(DatedLogClock, NeverWritesAnEarlierDaysFileAgain) {
    const ClockScript& script = GetParam();
    TextFolder folder;
    ScriptedLogSystem system;
    int startTick = 0;
    const ClockRun* run = nullptr;
    const auto clock = [&] {
        const int tick = system.ticks - startTick;
        return madeUpTime(run->startMs + tick * 100 +
                          (run->stepAt > 0 && tick >= run->stepAt ? run->stepMs : 0));
    };
    const std::string pattern = (folder.path() / "bench-%F.csv").string();
    int samples = 0;
    for (const ClockRun& each : script.runs) {
        run = &each;
        startTick = system.ticks;
        samples += each.samples;
        ASSERT_EQ(runLogSession({"COM2", "--interval", "2", "--out", pattern, "--samples",
                                 std::to_string(each.samples)},
                                folder.path(), system, clock),
                  0);
    }

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const std::string& day : script.days) {
        expected.push_back("bench-" + day + ".csv");
    }
    ASSERT_EQ(names, expected);

    std::optional<std::uint64_t> last;
    int rows = 0;
    for (const std::string& day : script.days) {
        std::istringstream lines(folder.read("bench-" + day + ".csv"));
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, kCsvHeader) << day;
        while (std::getline(lines, line)) {
            ++rows;
            const std::size_t comma = line.find(',');
            const std::uint64_t sample = std::stoull(line.substr(0, comma));
            EXPECT_TRUE(!last || sample > *last) << day << ": " << line << " after " << *last;
            last = sample;
            if (script.ownDaysOnly) {
                EXPECT_EQ(line.substr(comma + 1, 10), day) << line;
            }
        }
    }
    EXPECT_EQ(rows, samples);
}

constexpr std::int64_t kNoon = kDayMs / 2;
constexpr std::int64_t kHourMs = 3'600'000;

INSTANTIATE_TEST_SUITE_P(
    Scripts, DatedLogClock,
    ::testing::Values(
        // 00:00:05 back to 23:59:45: the rows stamped the last day go on into the new day's.
        ClockScript{"StepBackAcrossMidnightInARun",
                    {{300, kDayMs - 10'000, 150, -20'000}},
                    {"2026-12-15", "2026-12-16"},
                    false},
        ClockScript{"RestartAfterAStepBackAcrossMidnight",
                    {{200, kDayMs - 10'000}, {100, kDayMs - 15'000}},
                    {"2026-12-15", "2026-12-16"},
                    false},
        // The day between has no file; the clock put right again continues the newest.
        ClockScript{"JumpForwardTwoDaysThenBack",
                    {{200, kNoon, 50, 2 * kDayMs}, {50, kDayMs + kNoon}},
                    {"2026-12-15", "2026-12-17"},
                    false},
        ClockScript{"JumpBackWithinADay", {{200, kNoon, 100, -kHourMs}}, {"2026-12-15"}, true},
        // 30 Dec 23:59:50 over midnight, on to 31 Dec 23:59:50 and over the year's end.
        ClockScript{"TwoMidnightsAndAYearsEnd",
                    {{400, 16 * kDayMs - 10'000, 150, kDayMs - 15'000}},
                    {"2026-12-30", "2026-12-31", "2027-01-01"},
                    true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
