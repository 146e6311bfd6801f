/*
 * Drives Measurement through whole sessions without a serial port, a window or a real clock. A
 * test sets the state and options, scripts the replies and the moment of STOP, and then calls
 * Start, which blocks until the loop ends, so the scripts have to be in place before it. Requests
 * reach the port's onRequest, replies come back by feed, and time moves in ticks of the pump.
 * Afterwards the records of port, host, canvas and listener are compared. The ReplyFrame tests and
 * two others fill RxBuffer themselves and call ProcessReply without the loop.
 */
#include "measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "plot.h"
#include "portcontrol.h"
#include "recordinghost.h"
#include "recordingport.h"
#include "scriptedpump.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A tick is a tenth of a second: tick 725 becomes 00:01:12.500, as 725 / 600 is 1, 725 / 10 % 60
// is 12 and 725 % 10 * 100 is 500.
LocalTime timeAt(int tick) {
    return {2026, 12, 15, tick / 36000, tick / 600 % 60, tick / 10 % 60, tick % 10 * 100};
}

// Builds a reply: sync byte 0x55, both channels high byte first, the levels, then trail zero
// bytes. CH1 = 356 gives 0x01 0x64. The default trail makes 7 bytes, enough for the loop to read;
// 6 bytes end in a time-out, as SixByteRepliesAreNeverRead shows.
Bytes frame(std::uint16_t ch1, std::uint16_t ch2, std::uint8_t level, int trail = 1) {
    // Sized once: growing it trips a false array-bounds warning of GCC 12 at -O3.
    Bytes b(6 + static_cast<std::size_t>(trail), 0x00);
    b[0] = 0x55;
    b[1] = static_cast<std::uint8_t>(ch1 >> 8);
    b[2] = static_cast<std::uint8_t>(ch1 & 0xFF);
    b[3] = static_cast<std::uint8_t>(ch2 >> 8);
    b[4] = static_cast<std::uint8_t>(ch2 & 0xFF);
    b[5] = level;
    return b;
}

const std::string kNoResponse = "応答がありません";
const std::string kReading = "データ読み込み中";
const std::string kEnded = "データ取り込み終了";
const std::string kReceptionError = "データ受信エラー";

// What the measurement tells whoever listens, as lines: "sweep", "sample <column> <ch1>
// <port>", "<event> at <time of day>".
struct RecordingListener : MeasurementListener {
    void sweepStarted() override { heard.push_back("sweep"); }
    void sampleAccepted(const SampleRow& row, const std::string& port) override {
        heard.push_back("sample " + std::to_string(row.sample) + " " + std::to_string(row.ch1) +
                        " " + port);
    }
    void eventSeen(const LocalTime& time, MeasurementEvent event) override {
        heard.push_back(std::string(eventName(event)) + " at " + isoTime(time).substr(11));
    }
    std::vector<std::string> heard;
};

// A measurement wired to a recording port, a scripted pump and a recording window.
struct Rig {
    // Members are built in this order, and measurement is handed those above it, so it has to come
    // after them.
    FormState state;
    RecordingPort port;
    ScriptedPump pump{state};
    Canvas canvas{872, 591, clSilver};
    RecordingHost host;
    RecordingListener listener;
    // The clock reads the scripted tick, so that each sample's time names its tick.
    Measurement measurement{
        state, port, pump, canvas, host, [this] { return timeAt(pump.ticks()); }, &listener};
    std::vector<int> requestTicks;

    // Without answer() the unit is silent: a request is noted with its tick and nothing is fed.
    Rig() {
        state.SamplingTime = 10;
        state.Ch1Color = clGreen;
        state.Ch2Color = clOlive;
        port.onRequest = [this](std::uint8_t) { requestTicks.push_back(pump.ticks()); };
    }

    // The unit answers every request with the reply, after the given number of ticks.
    void answer(std::function<Bytes(int request)> reply, int delayTicks = 0) {
        // Replaces the whole handler, so answer() has to come before stopAfterRequest(), which
        // wraps the handler it finds. The reply function gets the request's number, counted from
        // 1. With no delay the reply is fed before the handler returns.
        port.onRequest = [this, reply, delayTicks](std::uint8_t) {
            requestTicks.push_back(pump.ticks());
            const int n = static_cast<int>(requestTicks.size());
            if (delayTicks == 0) {
                port.feed(reply(n));
            } else {
                pump.at(pump.ticks() + delayTicks, [this, reply, n] { port.feed(reply(n)); });
            }
        };
    }
    void answerFrames() {
        answer([](int n) { return frame(static_cast<std::uint16_t>(n % 600), 310, 0x0A); });
    }
    // STOP pressed by the user once the n-th request has gone out.
    void stopAfterRequest(int n) {
        auto previous = port.onRequest;
        port.onRequest = [this, previous, n](std::uint8_t b) {
            // The wrapped handler counts the request, so it has to run before the comparison.
            previous(b);
            if (static_cast<int>(requestTicks.size()) == n) {
                // Queued for the next handling of messages and for the next tick, whichever is
                // reached first. FailedPass expects a single STOP beep from the pair.
                pump.atNextProcess([this] { measurement.Stop(); });
                pump.at(pump.ticks() + 1, [this] { measurement.Stop(); });
            }
        };
    }
    int count(const std::string& status) const {
        return static_cast<int>(std::count(host.statuses.begin(), host.statuses.end(), status));
    }
};

// A sweep starts at column 180 and takes 601 samples, in columns 180 to 780, which leaves PlotX at
// 781 and ends the measurement without a STOP.
TEST(Measurement, SingleSweepPlotsSixHundredOneSamplesAndEnds) {
    Rig rig;
    rig.state.SamplingTime = 1;
    rig.answerFrames();
    rig.measurement.Start();

    EXPECT_EQ(rig.port.written.size(), 601u);
    EXPECT_TRUE(std::all_of(rig.port.written.begin(), rig.port.written.end(),
                            [](std::uint8_t b) { return b == 1; }));
    EXPECT_EQ(rig.state.PlotX, 781);
    EXPECT_EQ(rig.state.Measuring, 0);
    EXPECT_EQ(rig.host.beeps, 2);  // START and the end
    EXPECT_EQ(rig.host.status(), kEnded);
    EXPECT_EQ(rig.count(kReading), 601);
    // The order matters: the port is opened, configured and purged before the first request byte
    // goes out.
    const std::vector<std::string> start(rig.port.calls.begin(), rig.port.calls.begin() + 9);
    EXPECT_EQ(start,
              (std::vector<std::string>{"close", "open COM2", "getState", "setState 38400 8 0 0",
                                        "setupComm 50000 50000", "escape SETDTR", "escape CLRRTS",
                                        "purge", "write 01"}));
    // CH2 = 310 from the first column of the sweep to the last.
    EXPECT_EQ(rig.canvas.pixel(180, ValueToRow(310)), clOlive);
    EXPECT_EQ(rig.canvas.pixel(779, ValueToRow(310)), clOlive);
    EXPECT_EQ(rig.state.GridDrawn, 1);
}

TEST(Measurement, ContinuousSweepClearsAndStartsAgainUntilStop) {
    Rig rig;
    rig.state.SamplingTime = 1;
    rig.host.options[Option::SingleSweep] = false;
    // The first 601 replies draw CH1 at 520, the later ones at 120, so a pixel tells which sweep
    // it comes from.
    rig.answer([](int n) { return frame(n <= 601 ? 520 : 120, 0, 0); });
    rig.stopAfterRequest(650);
    rig.measurement.Start();

    EXPECT_EQ(rig.port.written.size(), 650u);
    // 650 requests less the 601 of the full sweep leave 49 samples in the new one, in columns 180
    // to 228. Column 200 is therefore drawn again, and column 500 is not.
    EXPECT_EQ(rig.state.PlotX, 180 + 49);
    // START, the new sweep, STOP and the end.
    EXPECT_EQ(rig.host.beeps, 4);
    // The second sweep cleared what the first drew past its own end.
    EXPECT_EQ(rig.canvas.pixel(500, ValueToRow(520)), clWhite);
    EXPECT_EQ(rig.canvas.pixel(200, ValueToRow(120)), clGreen);
}

TEST(Measurement, SilentUnitTimesOutEveryPassAndKeepsTheMessage) {
    Rig rig;
    // Tick 120 falls in the third pass, begun at 100. STOP does not cut that pass short: it still
    // runs out and gives the third time-out.
    rig.pump.at(120, [&] { rig.measurement.Stop(); });
    rig.measurement.Start();

    EXPECT_EQ(rig.requestTicks, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(rig.state.PlotX, 180);
    EXPECT_EQ(rig.count(kNoResponse), 3);
    EXPECT_EQ(rig.count(kReading), 0);  // the time-out stays visible until the next pass
    EXPECT_EQ(rig.host.beeps, 1 + 3 + 1 + 1);
    EXPECT_EQ(rig.canvas.pixel(300, 200), clWhite);  // cleared, no grid before a sample
    // One purge at the start and one for each of the three passes.
    EXPECT_EQ(std::count(rig.port.calls.begin(), rig.port.calls.end(), "purge"), 1 + 3);
}

struct FailedPassCase {
    const char* name;
    std::uint16_t samplingTime;
    bool answers;  // with 7 bytes that hold no sync byte, one tick after the request
    std::string text;
};

// GoogleTest finds this overload through the parameter's namespace and prints the name where it
// would otherwise dump the bytes of the struct.
void PrintTo(const FailedPassCase& c, std::ostream* os) { *os << c.name; }

class FailedPass : public ::testing::TestWithParam<FailedPassCase> {};

// The status line as the window would paint it: whatever it holds when messages are handled.
TEST_P(FailedPass, ItsReasonStaysOnTheStatusLineAtEveryWait) {
    Rig rig;
    rig.state.SamplingTime = GetParam().samplingTime;
    if (GetParam().answers) {
        rig.answer([](int) { return Bytes(7, 0x11); }, 1);
    }
    std::vector<std::string> seen;
    // A text replaced before the next wait would not be painted, so the line is sampled at the
    // waits instead of being read from the history of statuses.
    rig.pump.onWait = [&] { seen.push_back(rig.host.status()); };
    rig.stopAfterRequest(4);
    rig.measurement.Start();

    EXPECT_EQ(rig.count(GetParam().text), 4);
    EXPECT_EQ(rig.host.beeps, 1 + 4 + 1 + 1);  // START, each failed pass, STOP, the end
    const auto first = std::find(seen.begin(), seen.end(), GetParam().text);
    ASSERT_NE(first, seen.end());
    // From its first showing on, the reason has to hold through the later passes too; neither a
    // blank nor the reading text may come between.
    EXPECT_GE(seen.end() - first, 3);
    EXPECT_TRUE(
        std::all_of(first, seen.end(), [&](const std::string& s) { return s == GetParam().text; }));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailedPass,
    ::testing::Values(FailedPassCase{"TimeOutAtInterval10", 10, false, kNoResponse},
                      FailedPassCase{"TimeOutAtInterval1", 1, false, kNoResponse},
                      FailedPassCase{"NoSyncAtInterval1", 1, true, kReceptionError},
                      FailedPassCase{"NoSyncAtInterval10", 10, true, kReceptionError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Measurement, AnAcceptedReplyReplacesTheReasonAndTheNextPassClearsTheLine) {
    Rig rig;
    rig.state.SamplingTime = 1;
    rig.answer([](int n) { return n == 1 ? Bytes(7, 0x11) : frame(100, 100, 0); }, 1);
    rig.stopAfterRequest(3);
    rig.measurement.Start();

    const std::string blank(15, ' ');
    // Pass 1 blanks the line and fails; pass 2 leaves the reason standing until its reply is
    // accepted; pass 3 blanks the line again and reads; then comes the end.
    const std::vector<std::string> expected{blank, kReceptionError, kReading,
                                            blank, kReading,        kEnded};
    EXPECT_EQ(rig.host.statuses, expected);
}

TEST(Measurement, BytesBeyondTheBufferAreDiscardedNotPlottedNext) {
    Rig rig;
    rig.state.SamplingTime = 1;
    rig.host.options[Option::SioMonitor] = true;
    // Each reply: the fresh frame, then more frames of a stale value than the buffer holds.
    rig.answer([](int n) {
        // The 6-byte frame of 10 * n and 599 frames of 999 make 3600 bytes. Were the rest left
        // waiting in the port, the second pass would find 999 where 20 is expected.
        Bytes reply = frame(static_cast<std::uint16_t>(10 * n), 0, 0, 0);
        while (reply.size() < 3600) {
            const Bytes stale = frame(999, 999, 0x0F, 0);
            reply.insert(reply.end(), stale.begin(), stale.end());
        }
        return reply;
    });
    rig.stopAfterRequest(3);
    rig.measurement.Start();

    EXPECT_EQ(rig.host.monitor, (std::vector<std::string>{"10", "20", "30"}));
}

TEST(Measurement, SixByteRepliesAreNeverRead) {
    Rig rig;
    // A trail of 0 makes 6 bytes, too few for the wait to accept. Passes start at 0 and 50, and
    // STOP at 60 lets the second run out, hence two time-outs.
    rig.answer([](int) { return frame(100, 100, 0, 0); });
    rig.pump.at(60, [&] { rig.measurement.Stop(); });
    rig.measurement.Start();

    EXPECT_EQ(rig.count(kNoResponse), 2);
    EXPECT_EQ(std::count_if(rig.port.calls.begin(), rig.port.calls.end(),
                            [](const std::string& c) { return c.rfind("read", 0) == 0; }),
              0);
}

// gap is the number of ticks from one request to the next: the interval less one or, without an
// answer, the 50 ticks of the time-out if that is longer. Interval 51 gives 50 either way,
// interval 60 gives 59.
struct PacingCase {
    const char* name;
    std::uint16_t samplingTime;
    bool answers;
    int gap;
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, NextRequestFollowsIntervalLessOneTick) {
    Rig rig;
    rig.state.SamplingTime = GetParam().samplingTime;
    if (GetParam().answers) {
        rig.answerFrames();
    }
    rig.stopAfterRequest(4);
    rig.measurement.Start();

    ASSERT_EQ(rig.requestTicks.size(), 4u);
    for (std::size_t i = 1; i < rig.requestTicks.size(); ++i) {
        EXPECT_EQ(rig.requestTicks[i] - rig.requestTicks[i - 1], GetParam().gap) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, Pacing,
                         ::testing::Values(PacingCase{"Interval1", 1, true, 0},
                                           PacingCase{"Interval10", 10, true, 9},
                                           PacingCase{"Interval10NoAnswer", 10, false, 50},
                                           PacingCase{"Interval51NoAnswer", 51, false, 50},
                                           PacingCase{"Interval60NoAnswer", 60, false, 59}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RequestCase {
    std::uint16_t samplingTime;
    std::uint8_t request;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.samplingTime; }

class RequestByte : public ::testing::TestWithParam<RequestCase> {};

// The interval is sent as one byte: 256 is 0x100 and goes out as 0, 600 is 0x258 and goes out as
// 0x58, which is 88.
TEST_P(RequestByte, IsTheLowByteOfTheInterval) {
    Rig rig;
    rig.state.SamplingTime = GetParam().samplingTime;
    rig.answerFrames();
    rig.stopAfterRequest(1);
    rig.measurement.Start();
    ASSERT_FALSE(rig.port.written.empty());
    EXPECT_EQ(rig.port.written[0], GetParam().request);
}

INSTANTIATE_TEST_SUITE_P(Intervals, RequestByte,
                         ::testing::Values(RequestCase{1, 1}, RequestCase{255, 255},
                                           RequestCase{256, 0}, RequestCase{600, 88}),
                         [](const auto& info) { return std::to_string(info.param.samplingTime); });

struct ReplyCase {
    const char* name;
    Bytes block;
    bool accepted;
    std::uint16_t ch1;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// Puts 0x55 at pos and CH1 = 0x0164, which is 356, behind it. pos + 2 has to lie inside size.
Bytes withSyncAt(std::size_t pos, std::size_t size) {
    Bytes b(size, 0x00);
    b[pos] = 0x55;
    b[pos + 1] = 0x01;
    b[pos + 2] = 0x64;
    return b;
}

class ReplyFrame : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyFrame, SyncByteIsSoughtInTheFirstFiftyBytesOfThisRead) {
    Rig rig;
    rig.host.options[Option::SioMonitor] = true;
    rig.state.PlotX = 180;
    // An earlier, longer read left a sync byte in the buffer; it must never be used.
    rig.state.RxBuffer[20] = 0x55;
    const Bytes& block = GetParam().block;
    std::copy(block.begin(), block.end(), rig.state.RxBuffer.begin());
    // RxCount marks the end of this read: after 7 bytes the 0x55 at index 20 is still there but
    // outside it. The blocks of 56 and 60 bytes overwrite it.
    rig.state.RxCount = block.size();

    EXPECT_EQ(rig.measurement.ProcessReply(), GetParam().accepted);
    if (GetParam().accepted) {
        EXPECT_EQ(rig.state.PlotX, 181);
        EXPECT_EQ(rig.host.monitor, std::vector<std::string>{std::to_string(GetParam().ch1)});
        EXPECT_EQ(rig.host.beeps, 0);
    } else {
        EXPECT_EQ(rig.state.PlotX, 180);
        EXPECT_TRUE(rig.host.monitor.empty());
        EXPECT_EQ(rig.host.status(), kReceptionError);
        EXPECT_EQ(rig.host.beeps, 1);
    }
}

// Index 49 is the fiftieth byte and the last place for a sync byte; at 50 a whole frame would fit
// in the 60 bytes and is still refused. A frame takes 6 bytes from its sync byte on: at index 1 of
// 7 it just fits, at index 2 it is one byte short.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ReplyFrame,
    ::testing::Values(ReplyCase{"SyncFirst", withSyncAt(0, 7), true, 356},
                      ReplyCase{"SyncAt49", withSyncAt(49, 56), true, 356},
                      ReplyCase{"SyncAt50", withSyncAt(50, 60), false, 0},
                      ReplyCase{"FirstOfTwo", Bytes{0, 0x55, 0, 7, 0, 0, 0, 0x55, 1, 1}, true, 7},
                      ReplyCase{"FrameBeyondRead", Bytes{0, 0, 0, 0x55, 1, 2, 3}, false, 0},
                      ReplyCase{"FrameOneByteShort", Bytes{0, 0, 0x55, 0, 9, 2, 3}, false, 0},
                      ReplyCase{"FrameEndsWithRead", Bytes{0, 0x55, 0, 9, 2, 3, 4}, true, 9},
                      ReplyCase{"NoSyncOnlyStaleOne", Bytes(7, 0x11), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Measurement, LevelTracesGoOneColumnRightOfTheSample) {
    Rig rig;
    rig.state.PlotX = 180;
    const Bytes block = frame(100, 100, 0x08);
    std::copy(block.begin(), block.end(), rig.state.RxBuffer.begin());
    rig.state.RxCount = block.size();
    ASSERT_TRUE(rig.measurement.ProcessReply());
    EXPECT_EQ(rig.canvas.pixel(181, 419), clBlue);  // HH high, column 181
    EXPECT_EQ(rig.canvas.pixel(181, 489), clMaroon);
    // Messages are handled once inside the sample; RecordKeepsTheLevelsTheTracesWereDrawnWith
    // makes use of that moment.
    EXPECT_EQ(rig.pump.processCalls(), 1);
}

TEST(Measurement, ResetDuringReplyWaitTurnsThePassIntoATimeout) {
    Rig rig;
    // The request goes out at tick 0 and the answer is due at tick 3, but the pulse at tick 2 uses
    // the same ReplyTicks the pass is waiting on. The pass then takes the spent countdown for a
    // time-out.
    rig.answer([](int) { return frame(100, 100, 0); }, 3);
    rig.pump.at(2, [&] {
        // RESET: the pulse waits on the reply countdown.
        PulseReset(rig.port, rig.state.ReplyTicks, rig.pump);
    });
    rig.stopAfterRequest(1);
    rig.measurement.Start();

    EXPECT_EQ(rig.count(kNoResponse), 1);
    EXPECT_EQ(rig.state.PlotX, 180);
    // The first two belong to the opening of the port, the other four to the pulse.
    EXPECT_EQ(rig.port.lineCalls(), (std::vector<std::string>{"SETDTR", "CLRRTS", "SETRTS",
                                                              "CLRDTR", "SETRTS", "SETDTR"}));
}

TEST(Measurement, StartInsideStartRunsTwoLoopsThatOneStopEnds) {
    Rig rig;
    rig.host.options[Option::SingleSweep] = false;
    // The second Start runs inside a wait of the first, so it has to return before the outer loop
    // can go on. The one Stop at 130 ends both, and the ending text is written twice.
    rig.pump.at(55, [&] { rig.measurement.Start(); });
    rig.pump.at(130, [&] { rig.measurement.Stop(); });
    rig.measurement.Start();

    EXPECT_EQ(rig.count(kEnded), 2);
    EXPECT_EQ(std::count(rig.port.calls.begin(), rig.port.calls.end(), "open COM2"), 2);
    EXPECT_EQ(rig.state.Measuring, 0);
}

class OpenFailure : public ::testing::TestWithParam<bool> {};

// The end of the program arrives here as a ProgramEnded exception, so Start must not return. The
// two seconds are 20 ticks. The parameter is the monitor option: with it on, the failure beeps
// once.
TEST_P(OpenFailure, ShowsTheMessageWaitsTwoSecondsAndEnds) {
    Rig rig;
    rig.port.missing.insert("COM5");
    rig.host.portName = "COM5";
    rig.host.options[Option::SioMonitor] = GetParam();
    try {
        rig.measurement.Start();
        FAIL() << "the program did not end";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 0);
    }
    EXPECT_EQ(rig.host.status(), "ＣＯＭポートオープンできません。終了します。");
    EXPECT_EQ(rig.pump.ticks(), 20);
    EXPECT_EQ(rig.host.beeps, GetParam() ? 1 : 0);
    EXPECT_TRUE(rig.port.written.empty());
}

INSTANTIATE_TEST_SUITE_P(Monitor, OpenFailure, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MonitorOn" : "MonitorOff"; });

TEST(Measurement, PortThatHasGoneTimesOutWithoutWatchingItAndComesBack) {
    Rig rig;
    rig.state.SamplingTime = 1;
    rig.host.options[Option::SingleSweep] = false;
    rig.answerFrames();
    // Unplugged with the third reply, back 12 s later.
    auto answering = rig.port.onRequest;
    // The third reply is lost with the port, so that pass is the first of three time-outs. Their
    // 150 ticks outlast the 120 ticks away, and the third reopening succeeds. Passes without a
    // port do not reach this handler, so requests 1, 2, 4, 5 and 6 make the 5 samples.
    rig.port.onRequest = [&, answering](std::uint8_t b) {
        answering(b);
        const std::size_t n = rig.requestTicks.size();
        if (n == 3) {
            rig.port.unplug();
            rig.port.missing.insert("COM2");
            rig.pump.at(rig.pump.ticks() + 120, [&] { rig.port.missing.clear(); });
        }
        if (n == 6) {
            rig.pump.atNextProcess([&] { rig.measurement.Stop(); });
        }
    };
    rig.measurement.Start();

    EXPECT_EQ(rig.count(kNoResponse), 3);  // the passes while it was away
    EXPECT_EQ(rig.state.PlotX, 180 + 5);   // samples go on in the next columns
    // The listener hears of its going and its coming back once each.
    std::vector<std::string> events;
    for (const std::string& line : rig.listener.heard) {
        if (line.rfind("sample", 0) != 0 && line != "sweep") {
            events.push_back(line.substr(0, line.find(" at ")));
        }
    }
    EXPECT_EQ(events, (std::vector<std::string>{"no reply", "port gone", "no reply", "no reply",
                                                "port back"}));
    // While the port was away no wait watched it.
    EXPECT_NE(std::find(rig.pump.wakes.begin(), rig.pump.wakes.end(), kNoWake),
              rig.pump.wakes.end());
    EXPECT_EQ(std::count(rig.port.calls.begin(), rig.port.calls.end(), "reopen COM2"), 3);
    // Searching backwards finds the reopening that succeeded. base() points one element past it,
    // hence the step back. The five calls after it show that the port is configured anew.
    const auto last = std::find(rig.port.calls.rbegin(), rig.port.calls.rend(), "reopen COM2");
    ASSERT_NE(last, rig.port.calls.rend());
    const auto from = last.base() - 1;
    EXPECT_EQ(
        std::vector<std::string>(from, from + 6),
        (std::vector<std::string>{"reopen COM2", "getState", "setState 38400 8 0 0",
                                  "setupComm 50000 50000", "escape SETDTR", "escape CLRRTS"}));
}

TEST(Measurement, TellsItsListenerOfSweepsSamplesAndFailedPasses) {
    Rig rig;
    rig.state.SamplingTime = 1;
    rig.host.options[Option::SingleSweep] = false;
    // 605 requests less the two failures give 603 samples; with two sweep lines and two events
    // that makes 607 lines. Request n stands at heard[n] up to 603, and one place later once the
    // second sweep line is in.
    rig.answer([](int n) {
        if (n == 2) {
            return Bytes(7, 0x11);  // no sync byte
        }
        if (n == 3) {
            return Bytes{};  // no reply
        }
        return frame(static_cast<std::uint16_t>(n), 0, 0);
    });
    rig.stopAfterRequest(605);
    rig.measurement.Start();

    const auto& heard = rig.listener.heard;
    ASSERT_EQ(heard.size(), 1u + 603u + 2u + 1u);
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 2),
              (std::vector<std::string>{"sweep", "sample 0 1 COM2"}));
    EXPECT_EQ(heard[2].substr(0, 16), "no sync byte at ");
    // The time-out is stamped 50 ticks after the third request, whose tick is at index 2.
    EXPECT_EQ(heard[3], "no reply at " + isoTime(timeAt(rig.requestTicks[2] + 50)).substr(11));
    EXPECT_EQ(heard[4], "sample 1 4 COM2");
    // The sweep is full after 601 samples; the next begins at column 0.
    EXPECT_EQ(heard[603], "sample 600 603 COM2");
    EXPECT_EQ(heard[604], "sweep");
    EXPECT_EQ(heard[605], "sample 0 604 COM2");
    EXPECT_EQ(heard[606], "sample 1 605 COM2");
}

TEST(Measurement, PortThatNeverOpenedIsNotRetried) {
    Rig rig;
    // Unlike an unplugged port, COM4 was not open before it failed, so no reopening is tried. The
    // passes from 0 and 50 both run out, the second after the STOP at 70.
    rig.pump.at(3, [&] {
        // A port button whose port does not exist replaces the open port.
        rig.port.missing.insert("COM4");
        rig.port.open("COM4");
    });
    rig.pump.at(70, [&] { rig.measurement.Stop(); });
    rig.measurement.Start();
    EXPECT_EQ(std::count_if(rig.port.calls.begin(), rig.port.calls.end(),
                            [](const std::string& c) { return c.rfind("reopen", 0) == 0; }),
              0);
    EXPECT_EQ(rig.count(kNoResponse), 2);
}

TEST(Measurement, AutoSaveRunsAtTheSweepEndBeforeTheEnd) {
    Rig rig;
    rig.state.SamplingTime = 1;
    rig.host.options[Option::AutoSave] = true;
    rig.answerFrames();
    int beepsAtSave = -1;
    rig.host.saveAction = [&] { beepsAtSave = rig.host.beeps; };
    rig.measurement.Start();
    EXPECT_EQ(rig.host.saves, 1);
    EXPECT_EQ(beepsAtSave, 1);  // before the end beep
    EXPECT_EQ(rig.host.status(), kEnded);
}

TEST(Measurement, FailedSaveLeavesTheLoopAtOnce) {
    Rig rig;
    rig.state.SamplingTime = 1;
    rig.host.options[Option::AutoSave] = true;
    rig.answerFrames();
    // The exception leaves Start without the ending steps, so Measuring stays 1 and the last
    // reading text stands.
    rig.host.saveAction = [] { throw std::runtime_error("cannot create"); };
    EXPECT_THROW(rig.measurement.Start(), std::runtime_error);
    EXPECT_EQ(rig.state.Measuring, 1);
    EXPECT_EQ(rig.host.status(), kReading);
    EXPECT_EQ(rig.count(kEnded), 0);
}

TEST(Measurement, RecordKeepsEveryAcceptedSampleOfTheSweepWithItsReadTime) {
    Rig rig;
    rig.state.SamplingTime = 1;
    std::vector<int> accepted;  // the requests whose replies became samples
    // Sets the handler itself, since the delay differs by request. Of 15 requests 3 stay silent
    // and 4 more get no sync byte, which leaves 8 samples; 601 samples therefore take 75 * 15 + 1
    // = 1126 requests.
    rig.port.onRequest = [&](std::uint8_t) {
        rig.requestTicks.push_back(rig.pump.ticks());
        const int n = static_cast<int>(rig.requestTicks.size());
        if (n % 5 == 0) {
            return;  // no reply: a time-out
        }
        if (n % 3 == 0) {
            rig.port.feed(Bytes(7, 0x11));  // no sync byte: a reception error
            return;
        }
        accepted.push_back(n);
        // CH2 above 40000 would turn negative in a signed 16-bit value. The levels are the low
        // byte of n, 45 for n = 301.
        rig.pump.at(rig.pump.ticks() + 2, [&rig, n] {
            rig.port.feed(frame(static_cast<std::uint16_t>(n),
                                static_cast<std::uint16_t>(40000 + n),
                                static_cast<std::uint8_t>(n)));
        });
    };
    rig.measurement.Start();

    const SweepRecord& record = rig.measurement.sweepRecord();
    ASSERT_EQ(record.size(), 601u);
    for (std::size_t i = 0; i < record.size(); ++i) {
        const int n = accepted[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(record[i].sample, i);
        EXPECT_EQ(record[i].ch1, n);
        EXPECT_EQ(record[i].ch2, 40000 + n);
        EXPECT_EQ(record[i].levels, static_cast<std::uint8_t>(n));
        // n counts from 1 and requestTicks from 0. The time kept is that of the reading, 2 ticks
        // after the request.
        EXPECT_EQ(isoTime(record[i].time), isoTime(timeAt(rig.requestTicks[n - 1] + 2)));
    }
}

TEST(Measurement, RecordStartsEmptyAtEverySweep) {
    Rig rig;
    rig.state.SamplingTime = 1;
    rig.host.options[Option::SingleSweep] = false;
    rig.host.options[Option::AutoSave] = true;
    rig.answer([](int n) { return frame(static_cast<std::uint16_t>(n), 0, 0); });
    std::vector<std::pair<std::size_t, int>> atSave;  // size and first CH1 at each save
    // The save runs while the finished sweep is still in the record; the next sweep then empties
    // it. Requests 1 to 601 and 602 to 1202 fill the two sweeps, and the last 10 begin with
    // request 1203.
    rig.host.saveAction = [&] {
        const SweepRecord& record = rig.measurement.sweepRecord();
        atSave.emplace_back(record.size(), record[0].ch1);
    };
    rig.stopAfterRequest(601 * 2 + 10);
    rig.measurement.Start();

    EXPECT_EQ(atSave, (std::vector<std::pair<std::size_t, int>>{{601, 1}, {601, 602}}));
    EXPECT_EQ(rig.measurement.sweepRecord().size(), 10u);
    EXPECT_EQ(rig.measurement.sweepRecord()[0].ch1, 1203);

    // START again: the old samples are gone before the first new one.
    rig.answer([](int) { return Bytes{}; });
    rig.stopAfterRequest(1);
    rig.measurement.Start();
    EXPECT_EQ(rig.measurement.sweepRecord().size(), 0u);
}

TEST(Measurement, RecordKeepsTheLevelsTheTracesWereDrawnWith) {
    Rig rig;
    // Column 200 less the first column 180 gives sample 20.
    rig.state.PlotX = 200;
    const Bytes block = frame(356, 12, 0x08);
    std::copy(block.begin(), block.end(), rig.state.RxBuffer.begin());
    rig.state.RxCount = block.size();
    // A handler inside the sample reads the port again: the levels come from its bytes.
    rig.pump.atNextProcess([&] {
        // By then CH1 and CH2 have been taken from the first frame, while the level byte is yet to
        // be read, so the record joins 356 and 12 with 0x01.
        const Bytes other = frame(1, 2, 0x01);
        std::copy(other.begin(), other.end(), rig.state.RxBuffer.begin());
    });
    ASSERT_TRUE(rig.measurement.ProcessReply());

    const SweepRecord& record = rig.measurement.sweepRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].sample, 20u);
    EXPECT_EQ(record[0].ch1, 356);
    EXPECT_EQ(record[0].ch2, 12);
    EXPECT_EQ(record[0].levels, 0x01);
}

}  // namespace
