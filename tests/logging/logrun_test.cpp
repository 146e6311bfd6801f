#include "logrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recordingport.h"
#include "scriptedpump.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes frame(std::uint16_t ch1, std::uint16_t ch2, std::uint8_t levels) {
    return {0x55,
            static_cast<std::uint8_t>(ch1 >> 8),
            static_cast<std::uint8_t>(ch1 & 0xFF),
            static_cast<std::uint8_t>(ch2 >> 8),
            static_cast<std::uint8_t>(ch2 & 0xFF),
            levels,
            0x0A};
}

// A log run over a recording port and a scripted pump; the clock names the tick.
struct Rig {
    LogState state;
    RecordingPort port;
    ScriptedPump pump{state.replyTicks, state.paceTicks};
    std::vector<SampleRow> rows;
    std::vector<std::string> problems;
    std::vector<MeasurementEvent> events;
    int requests = 0;
    LogRun run{state,
               port,
               pump,
               [this](const SampleRow& row) {
                   rows.push_back(row);
                   return true;
               },
               [this](const LocalTime& time, MeasurementEvent event) {
                   problems.push_back(isoTime(time) + " " + eventName(event));
                   events.push_back(event);
               },
               [this] { return LocalTime{2026, 12, 15, 1, 2, pump.ticks() / 10 % 60, 0}; }};

    Rig() { port.open("COM2"); }
    // The unit answers request n (from 1) with reply(n) after delayTicks.
    void answer(std::function<Bytes(int)> reply, int delayTicks = 0) {
        port.onRequest = [this, reply, delayTicks](std::uint8_t) {
            const int n = ++requests;
            if (delayTicks == 0) {
                port.feed(reply(n));
            } else {
                pump.at(pump.ticks() + delayTicks, [this, reply, n] { port.feed(reply(n)); });
            }
        };
    }
};

TEST(LogRun, NumbersSamplesPastASweepAndReportsEachFailedPass) {
    Rig rig;
    rig.answer([](int n) {
        if (n % 4 == 0) {
            // A time-out: a late frame, short of its last byte when the wait ends. Left
            // queued, it would be taken for the next request's sample.
            Bytes late = frame(60000, 60000, 0xFF);
            late.pop_back();
            return late;
        }
        if (n % 4 == 1) {
            return Bytes(7, 0x11);  // no sync byte
        }
        return frame(static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(65535 - n),
                     static_cast<std::uint8_t>(n));
    });
    ASSERT_TRUE(rig.run.run(1, 700));

    ASSERT_EQ(rig.rows.size(), 700u);
    for (std::size_t i = 0; i < rig.rows.size(); ++i) {
        // Requests 2 and 3 of every four are answered with a frame.
        const int n = static_cast<int>(i / 2 * 4 + 2 + i % 2);
        ASSERT_EQ(rig.rows[i].sample, i);
        ASSERT_EQ(rig.rows[i].ch1, n);
        ASSERT_EQ(rig.rows[i].ch2, 65535 - n);
        ASSERT_EQ(rig.rows[i].levels, static_cast<std::uint8_t>(n));
    }
    EXPECT_EQ(rig.requests, 1400 - 1);  // the last request answered is the 1399th
    ASSERT_EQ(rig.problems.size(), 700u - 1);
    EXPECT_EQ(rig.problems[0], "2026-12-15T01:02:00.000 no sync byte");
    EXPECT_EQ(rig.problems[1], "2026-12-15T01:02:05.000 no reply");  // after its 50 ticks
    // Every request is the interval's low byte, as in the window.
    EXPECT_EQ(rig.port.written, Bytes(1399, 1));
}

TEST(LogRun, PortThatGoesAwayIsTriedOncePerPassAndTheSamplesGoOn) {
    Rig rig;
    rig.port.onRequest = [&rig](std::uint8_t) {
        const int n = ++rig.requests;
        if (n == 2) {
            rig.port.unplug();  // the adapter pulled out as the request went
            rig.port.missing.insert("COM2");
            return;
        }
        rig.port.feed(frame(static_cast<std::uint16_t>(n), 0, 0));
    };
    rig.pump.at(120, [&rig] { rig.port.missing.clear(); });  // plugged in again
    ASSERT_TRUE(rig.run.run(1, 4));

    std::vector<int> ch1;
    for (const SampleRow& row : rig.rows) {
        EXPECT_EQ(row.sample, ch1.size());
        ch1.push_back(row.ch1);
    }
    EXPECT_EQ(ch1, (std::vector<int>{1, 3, 4, 5}));
    // Three passes of 50 ticks without the port, each one try to open it again; its going
    // and its coming back are told once each.
    using E = MeasurementEvent;
    EXPECT_EQ(rig.events,
              (std::vector<E>{E::NoReply, E::PortGone, E::NoReply, E::NoReply, E::PortBack}));
    EXPECT_EQ(std::count(rig.port.calls.begin(), rig.port.calls.end(), "reopen COM2"), 3);
    const auto last = std::find(rig.port.calls.rbegin(), rig.port.calls.rend(), "reopen COM2");
    const auto from = last.base() - 1;
    EXPECT_EQ(
        std::vector<std::string>(from, from + 6),
        (std::vector<std::string>{"reopen COM2", "getState", "setState 38400 8 0 0",
                                  "setupComm 50000 50000", "escape SETDTR", "escape CLRRTS"}));
}

struct StopCase {
    const char* label;
    std::uint16_t interval;
    int replyDelay;  // ticks; 0 answers at once
    int stopTick;
    std::size_t rows;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

class LogRunStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(LogRunStop, EndsTheWaitAtTheTickItCameIn) {
    const StopCase& c = GetParam();
    Rig rig;
    rig.answer([](int n) { return frame(static_cast<std::uint16_t>(n), 0, 0); }, c.replyDelay);
    rig.pump.at(c.stopTick, [&rig] { rig.run.stop(); });
    ASSERT_TRUE(rig.run.run(c.interval, std::nullopt));

    EXPECT_EQ(rig.pump.ticks(), c.stopTick);
    EXPECT_EQ(rig.rows.size(), c.rows);
    EXPECT_TRUE(rig.problems.empty());
    EXPECT_EQ(rig.port.written.size(), c.rows == 0 ? 1u : c.rows);
}

INSTANTIATE_TEST_SUITE_P(Waits, LogRunStop,
                         ::testing::Values(StopCase{"InTheReplyWait", 600, 40, 30, 0},
                                           StopCase{"InThePacingWait", 600, 0, 200, 1},
                                           StopCase{"BetweenFastSamples", 2, 0, 7, 7}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
