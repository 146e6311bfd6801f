/*
 * Tests the watcher from single samples up to whole pictures. WatchedSweep is fed tables of
 * samples and must report the right outcome and hold the right columns. Then a real Measurement
 * runs one sweep against a scripted port while a listener records it as JSON, and a Watch fed with
 * those payloads must reach the same pixels and the same CSV. The remaining tests read what Watch
 * writes to its stream about faults and the status text it forms from messages and the broker
 * link. The caller passes the canvas to each take, so one sweep's samples must all go to the same
 * canvas to make a whole picture.
 */
#include "watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "measurement.h"
#include "plot.h"
#include "publishmessage.h"
#include "recordinghost.h"
#include "recordingport.h"
#include "scriptedpump.h"

namespace {

const std::string kRun = "2026-12-16T09:15:20.004+09:00";
const std::string kNextRun = "2026-12-16T10:00:00.000+09:00";
const LocalTime kMorning{2026, 12, 16, 9, 15, 26, 123, 9 * 3600};
const char* const kSampleTopic = "lab/bench3/sample";

constexpr int kClientWidth = 872;
constexpr int kClientHeight = 591;

// The bench and the watchers both start from this, so comparing whole images also shows that
// neither drew outside the plot differently.
Canvas blankWindow() { return Canvas(kClientWidth, kClientHeight, clSilver); }

// Sets sweep and column, as a bench's window sends them. The row's number runs on across sweeps,
// so sweep 3, column 250 carries 3 * 601 + 250 = 2053.
FeedSample windowSample(const std::string& run, std::uint64_t sweep, std::uint16_t column,
                        std::uint16_t ch1 = 300) {
    FeedSample s;
    s.run = run;
    s.port = "COM1";
    s.row = SampleRow{sweep * 601 + column, kMorning, ch1, 100, 0};
    s.sweep = sweep;
    s.column = column;
    return s;
}

// Leaves sweep and column unset, so WatchedSweep has to work out both from the sample number.
FeedSample logSample(const std::string& run, std::uint64_t sample) {
    FeedSample s;
    s.run = run;
    s.port = "COM3";
    s.row = SampleRow{sample, kMorning, 200, 100, 0};
    return s;
}

// ---- which samples are drawn, and where

using Outcome = WatchedSweep::Outcome;

// One sample and what take must answer for it, given all the steps before it.
struct Step {
    FeedSample sample;
    Outcome outcome;
};

struct FollowCase {
    const char* label;
    std::vector<Step> steps;
    std::vector<std::uint16_t> columnsAfter;  // the columns holding a sample at the end
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.label; }

class Following : public ::testing::TestWithParam<FollowCase> {};

TEST_P(Following, DrawsEachSampleOnceInItsColumn) {
    WatchedSweep sweep;
    Canvas canvas = blankWindow();
    std::size_t i = 0;
    for (const Step& step : GetParam().steps) {
        // All steps go to the same sweep and canvas, so a wrong outcome early on can upset the
        // later ones; the step's index in the message shows where it began.
        EXPECT_EQ(sweep.take(step.sample, canvas, TraceOptions{}), step.outcome) << "step " << i;
        ++i;
    }
    std::vector<std::uint16_t> columns;
    // Goes through the columns from left to right, so columnsAfter must be listed in ascending
    // order, whatever the order of arrival.
    for (std::uint16_t c = 0; c < WatchedSweep::kColumns; ++c) {
        if (sweep.rowAtColumn(c) != nullptr) {
            columns.push_back(c);
        }
    }
    EXPECT_EQ(columns, GetParam().columnsAfter);
}

// The first sample is a NewSweep at whatever column it comes, and each NewSweep forgets the
// columns held so far. In NewRunStartsASweep the old run's sample is Late although its sweep 7 is
// above the new run's 0: the run counts before the sweep number. In LogGoes601ToASweep, 601 is
// column 0 of sweep 1, and 1203 = 2 * 601 + 1 and 1204 are columns 1 and 2 of sweep 2, the only
// two left at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, Following,
    ::testing::Values(FollowCase{"InOrder",
                                 {{windowSample(kRun, 0, 0), Outcome::NewSweep},
                                  {windowSample(kRun, 0, 1), Outcome::Drawn},
                                  {windowSample(kRun, 0, 2), Outcome::Drawn}},
                                 {0, 1, 2}},
                      FollowCase{"JoinedMidSweep",
                                 {{windowSample(kRun, 3, 250), Outcome::NewSweep},
                                  {windowSample(kRun, 3, 251), Outcome::Drawn}},
                                 {250, 251}},
                      FollowCase{"NextSweepClears",
                                 {{windowSample(kRun, 0, 599), Outcome::NewSweep},
                                  {windowSample(kRun, 0, 600), Outcome::Drawn},
                                  {windowSample(kRun, 1, 0), Outcome::NewSweep}},
                                 {0}},
                      FollowCase{"RepeatAfterReconnection",
                                 {{windowSample(kRun, 0, 10), Outcome::NewSweep},
                                  {windowSample(kRun, 0, 11), Outcome::Drawn},
                                  {windowSample(kRun, 0, 10), Outcome::Repeat},
                                  {windowSample(kRun, 0, 11), Outcome::Repeat},
                                  {windowSample(kRun, 0, 12), Outcome::Drawn}},
                                 {10, 11, 12}},
                      FollowCase{"OutOfOrderInItsOwnColumn",
                                 {{windowSample(kRun, 0, 10), Outcome::NewSweep},
                                  {windowSample(kRun, 0, 14), Outcome::Drawn},
                                  {windowSample(kRun, 0, 12), Outcome::Drawn},
                                  {windowSample(kRun, 0, 11), Outcome::Drawn}},
                                 {10, 11, 12, 14}},
                      FollowCase{"EarlierSweepIsLate",
                                 {{windowSample(kRun, 2, 5), Outcome::NewSweep},
                                  {windowSample(kRun, 1, 600), Outcome::Late}},
                                 {5}},
                      FollowCase{"NewRunStartsASweep",
                                 {{windowSample(kRun, 7, 300), Outcome::NewSweep},
                                  {windowSample(kNextRun, 0, 0), Outcome::NewSweep},
                                  // The same sample number in the new run is no repeat.
                                  {windowSample(kNextRun, 0, 1), Outcome::Drawn},
                                  {windowSample(kRun, 7, 301), Outcome::Late}},
                                 {0, 1}},
                      FollowCase{"LogGoes601ToASweep",
                                 {{logSample(kRun, 599), Outcome::NewSweep},
                                  {logSample(kRun, 600), Outcome::Drawn},
                                  {logSample(kRun, 601), Outcome::NewSweep},
                                  {logSample(kRun, 1203), Outcome::NewSweep},
                                  {logSample(kRun, 1203), Outcome::Repeat},
                                  {logSample(kRun, 1204), Outcome::Drawn}},
                                 {1, 2}},
                      FollowCase{"NewLogFileFromZero",
                                 {{logSample(kRun, 5000), Outcome::NewSweep},
                                  {logSample(kNextRun, 0), Outcome::NewSweep}},
                                 {0}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Following, KeepsTheNumbersAsTheBenchSavesThem) {
    WatchedSweep window;
    WatchedSweep log;
    Canvas canvas = blankWindow();
    window.take(windowSample(kRun, 2, 7), canvas, TraceOptions{});
    log.take(logSample(kRun, 1210), canvas, TraceOptions{});
    // The window numbers a sweep's samples by their column; a log keeps its own numbers.
    ASSERT_NE(window.rowAtColumn(7), nullptr);
    // The sample came in as 2 * 601 + 7 = 1209 and is kept under its column, 7.
    EXPECT_EQ(window.rowAtColumn(7)->sample, 7u);
    ASSERT_NE(log.rowAtColumn(8), nullptr);
    // 1210 = 2 * 601 + 8 puts the log's sample in column 8 with its number unchanged.
    EXPECT_EQ(log.rowAtColumn(8)->sample, 1210u);
    EXPECT_EQ(window.record().csv(),
              "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n"
              "7,2026-12-16T09:15:26.123,300,100,3.00,1.00,0,0,0,0\n");
}

// ---- the bench's picture and the watcher's

using Bytes = std::vector<std::uint8_t>;

// One reply of the unit: seven bytes, each channel with its high byte first. A ch1 of 300 goes out
// as 0x01, 0x2C.
Bytes frame(std::uint16_t ch1, std::uint16_t ch2, std::uint8_t levels) {
    return {0x55,
            static_cast<std::uint8_t>(ch1 >> 8),
            static_cast<std::uint8_t>(ch1 & 0xFF),
            static_cast<std::uint8_t>(ch2 >> 8),
            static_cast<std::uint8_t>(ch2 & 0xFF),
            levels,
            0x00};
}

// What the bench's window publishes, as its publisher writes it.
struct FeedRecorder : MeasurementListener {
    // Numbers sweeps from 0: sweep takes the old value of started, which then counts one more.
    void sweepStarted() override { sweep = started++; }
    void sampleAccepted(const SampleRow& row, const std::string& port) override {
        // A window's rows are numbered by column, 0 to 600, so the cast to 16 bits loses nothing.
        const SweepPlace place{sweep, static_cast<std::uint16_t>(row.sample)};
        // appendSampleJson adds to the string it is given, so each sample needs a new empty one.
        payloads.emplace_back();
        appendSampleJson(payloads.back(), kRun, row, port, &place);
    }
    void eventSeen(const LocalTime&, MeasurementEvent) override {}
    std::uint64_t started = 0;
    std::uint64_t sweep = 0;
    std::vector<std::string> payloads;
};

// One sweep of a bench measuring a unit whose channels and levels keep changing.
struct Bench {
    // Members are built in the order declared, and measurement takes references to the ones above
    // it and the address of feed, so it must stay last. Its clock always gives kMorning, so that
    // no time differs between runs.
    FormState state;
    RecordingPort port;
    ScriptedPump pump{state};
    Canvas canvas = blankWindow();
    RecordingHost host;
    FeedRecorder feed;
    Measurement measurement{state, port, pump, canvas, host, [] { return kMorning; }, &feed};

    // The whole sweep runs inside the constructor: once a Bench exists, its canvas, record and
    // payloads are ready to compare.
    explicit Bench(const TraceOptions& options) {
        state.SamplingTime = 1;
        state.Ch1Color = options.ch1Color;
        state.Ch2Color = options.ch2Color;
        host.options[Option::Ch1] = options.ch1;
        host.options[Option::Ch2] = options.ch2;
        host.options[Option::LineMode] = options.lineMode;
        int n = 0;
        // Each request is answered at once with the next frame. ch1 climbs by 7 and wraps after
        // request 91 (637, then 644 % 640 = 4), ch2 steps from 300 to 447 and falls back, and the
        // levels change every 13 requests through all 16 patterns. The picture thus has slopes,
        // jumps and edges to get wrong.
        port.onRequest = [this, &n](std::uint8_t) {
            ++n;
            port.feed(frame(static_cast<std::uint16_t>((n * 7) % 640),
                            static_cast<std::uint16_t>(300 + (n % 50) * 3),
                            static_cast<std::uint8_t>((n / 13) % 16)));
        };
        measurement.Start();
        // The handler refers to the local n, which ends with the constructor, so it must not stay
        // in the port.
        port.onRequest = {};
    }
};

// The options are given to the bench and the watcher alike; with different ones the pictures could
// not match.
struct PictureCase {
    const char* label;
    TraceOptions options;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.label; }

class SameAsTheBench : public ::testing::TestWithParam<PictureCase> {};

TEST_P(SameAsTheBench, PixelForPixel) {
    const Bench bench(GetParam().options);
    // The indexes used below, up to 600, rely on this count, so the test stops here if it is
    // wrong.
    ASSERT_EQ(bench.feed.payloads.size(), 601u);

    std::ostringstream said;
    Watch watch("bench3 @ broker.lab", said);
    Canvas canvas = blankWindow();
    Watch::Result last;
    for (const std::string& payload : bench.feed.payloads) {
        last = watch.take(kSampleTopic, payload, false, kMorning, canvas, GetParam().options);
        EXPECT_TRUE(last.drawn);
    }
    // last holds only the final result, so this says that the sample in column 600 completes the
    // sweep.
    EXPECT_TRUE(last.sweepComplete);
    EXPECT_EQ(said.str(), "");
    EXPECT_TRUE(canvas.image().pixels == bench.canvas.image().pixels);
    EXPECT_EQ(watch.sweep().record().csv(), bench.measurement.sweepRecord().csv());

    // Repeats after a reconnection and samples out of order change nothing.
    Canvas shuffled = blankWindow();
    Watch again("bench3 @ broker.lab", said);
    std::vector<std::string> payloads = bench.feed.payloads;
    // Swaps neighbours that are not adjacent, and then the last two, so that column 600 arrives
    // before column 599.
    std::swap(payloads[100], payloads[140]);
    std::swap(payloads[599], payloads[600]);
    // Copied out first, because a vector must not insert a range of its own elements into itself.
    const std::vector<std::string> again200(payloads.begin() + 200, payloads.begin() + 250);
    payloads.insert(payloads.begin() + 300, again200.begin(), again200.end());
    for (const std::string& payload : payloads) {
        again.take(kSampleTopic, payload, false, kMorning, shuffled, GetParam().options);
    }
    // Only the 50 samples inserted again are repeats. The swapped ones each arrive once and are
    // not counted.
    EXPECT_EQ(again.repeats(), 50u);
    EXPECT_TRUE(shuffled.image().pixels == bench.canvas.image().pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Options, SameAsTheBench,
    ::testing::Values(PictureCase{"Dots", TraceOptions{}},
                      PictureCase{"LinesCh1Only", TraceOptions{true, false, true, clRed, clOlive}},
                      PictureCase{"Ch2OwnColour",
                                  TraceOptions{false, true, false, clGreen, clPurple}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Watch, JoiningMidSweepDrawsFromThatColumnOn) {
    const Bench bench(TraceOptions{});
    std::ostringstream said;
    Watch watch("bench3 @ broker.lab", said);
    Canvas canvas = blankWindow();
    constexpr int kJoined = 300;
    for (std::size_t i = kJoined; i < bench.feed.payloads.size(); ++i) {
        watch.take(kSampleTopic, bench.feed.payloads[i], false, kMorning, canvas, TraceOptions{});
    }
    // Left of the column joined the plot is blank; from the column after it on, as on the
    // bench (that column's levels start without edges).
    for (int y = kPlotTop; y < kPlotBottom; ++y) {
        for (int x = kPlotLeft + kJoined + 2; x <= kPlotRight + 1; ++x) {
            ASSERT_EQ(canvas.pixel(x, y), bench.canvas.pixel(x, y)) << x << "," << y;
        }
    }
    // Column 10 came from the 11th request, whose ch1 was 7 * 11 = 77. The spot for that value
    // must still be white for the watcher, who joined later.
    EXPECT_EQ(canvas.pixel(kPlotLeft + 10, ValueToRow(7 * 11)), clWhite);
    // The sweep's rows begin exactly at the column joined: 299 has none, 300 has one.
    EXPECT_EQ(watch.sweep().rowAtColumn(kJoined - 1), nullptr);
    EXPECT_NE(watch.sweep().rowAtColumn(kJoined), nullptr);
}

TEST(Watch, SaysEachFaultOncePerTopicAndCountsThemAll) {
    std::ostringstream said;
    Canvas canvas = blankWindow();
    const Canvas before = blankWindow();
    Watch watch("bench3 @ broker.lab", said);
    // Three rounds of three bad messages make the 9 in the total. Two kinds of fault on the sample
    // topic and one on the event topic make three lines, each written the first time only.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(watch.take(kSampleTopic, "garbage", false, kMorning, canvas, {}).drawn);
        watch.take("lab/bench3/event", "garbage", false, kMorning, canvas, {});
        // Valid JSON, but run is a number, so this is a different fault from the garbage on the
        // same topic and gets a line of its own.
        watch.take(kSampleTopic, "{\"run\":1}", false, kMorning, canvas, {});
    }
    // The total is written here, so the stream must be read after this call.
    watch.end();
    EXPECT_EQ(said.str(),
              "qm74 --watch: lab/bench3/sample: not a JSON object; such messages are ignored and "
              "counted\n"
              "qm74 --watch: lab/bench3/event: not a JSON object; such messages are ignored and "
              "counted\n"
              "qm74 --watch: lab/bench3/sample: a field is missing or not of its type; such "
              "messages are ignored and counted\n"
              "qm74 --watch: 9 messages ignored in all\n");
    EXPECT_TRUE(canvas.image().pixels == before.image().pixels);
    // A watch that met no fault says nothing at its end.
    said.str("");
    Watch("bench3 @ broker.lab", said).end();
    EXPECT_EQ(said.str(), "");
}

// ---- the status line

struct StatusCase {
    const char* label;
    std::vector<std::string> heard;  // "up", "down", or a topic's last level and its payload
    // What follows "bench3 @ broker.lab: " in the status text.
    const char* text;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.label; }

class StatusLine : public ::testing::TestWithParam<StatusCase> {};

const std::string kOnline = R"(status {"run":"2026-12-16T09:15:20.004+09:00","status":"online"})";
const std::string kOffline = R"(status {"run":"2026-12-16T09:15:20.004+09:00","status":"offline"})";
// The prefix is the test's own mark, taken off again before the message is passed on with its
// retained flag set.
const std::string kRetainedOffline = "retained " + kOffline;
std::string eventOf(const char* name) {
    return std::string(R"(event {"run":"2026-12-16T09:15:20.004+09:00",)") +
           R"("time":"2026-12-16T09:15:31.130+09:00","event":")" + name + "\"}";
}
// Has no sweep or column, as a log sends it, and reports a running measurement without any online
// status before it.
const std::string kSampleHeard =
    R"(sample {"run":"2026-12-16T09:15:20.004+09:00","port":"COM3","sample":0,)"
    R"("time":"2026-12-16T09:15:26.123+09:00","ch1":1,"ch2":2,"HH":0,"HL":0,"LH":0,"LL":0})";

TEST_P(StatusLine, SaysWhatTheBenchIsDoing) {
    std::ostringstream said;
    Watch watch(watchPlace("lab/bench3", "broker.lab"), said);
    Canvas canvas = blankWindow();
    // Differs from every time inside the messages, so a status text showing 11:02:03 can only have
    // come from the moment of hearing.
    const LocalTime heardAt{2026, 12, 16, 11, 2, 3, 456, 0};
    // A copy, because the retained mark is cut off the line below.
    for (std::string line : GetParam().heard) {
        if (line == "up" || line == "down") {
            watch.brokerLink(line == "up");
            continue;
        }
        // Must come before the split at the first space, or "retained" would be taken for the
        // topic's last level.
        const bool retained = line.starts_with("retained ");
        if (retained) {
            line.erase(0, 9);
        }
        // Only the first space divides topic and payload; later ones, as in "no reply", belong to
        // the payload.
        const std::size_t space = line.find(' ');
        watch.take("lab/bench3/" + line.substr(0, space), line.substr(space + 1), retained, heardAt,
                   canvas, {});
    }
    EXPECT_EQ(watch.statusText(), std::string("bench3 @ broker.lab: ") + GetParam().text);
}

// The two offline cases differ in the retained flag. Heard live, the message dates the end by the
// watcher's clock, 11:02:03. Retained, it may be old, so only the start of the run is given.
// BackAfterTheBroker shows that the bench's last state outlives a break in the link, and PortBack
// that the event alone, with no new sample, returns the text to measuring.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLine,
    ::testing::Values(
        StatusCase{"Connecting", {}, "connecting to the broker"},
        StatusCase{"NothingYet", {"up"}, "no bench has sent to this topic yet"},
        StatusCase{"BrokerAway", {"up", "down"}, "the broker cannot be reached; trying again"},
        StatusCase{"NeverReached", {"down"}, "the broker cannot be reached; trying again"},
        StatusCase{"Online", {"up", kOnline}, "online since 2026-12-16 09:15:20 +09:00"},
        StatusCase{"Measuring", {"up", kOnline, kSampleHeard}, "データ読み込み中"},
        StatusCase{"BackAfterTheBroker", {"up", kSampleHeard, "down", "up"}, "データ読み込み中"},
        StatusCase{"NoReply", {"up", kSampleHeard, eventOf("no reply")}, "応答がありません"},
        StatusCase{"ReceptionError", {"up", eventOf("no sync byte")}, "データ受信エラー"},
        StatusCase{"ReplyAgain", {"up", eventOf("no reply"), kSampleHeard}, "データ読み込み中"},
        StatusCase{"PortGone", {"up", eventOf("port gone")}, "the bench's port is gone"},
        StatusCase{
            "PortBack", {"up", eventOf("port gone"), eventOf("port back")}, "データ読み込み中"},
        StatusCase{"WentOffline",
                   {"up", kOnline, kSampleHeard, kOffline},
                   "offline since 2026-12-16 11:02:03"},
        StatusCase{"OfflineBeforeWeCame",
                   {"up", kRetainedOffline},
                   "offline, its run of 2026-12-16 09:15:20 +09:00 ended"}),
    [](const auto& info) { return std::string(info.param.label); });

// The run's start is shortened for reading: 2026-12-16T09:15:20.004+09:00 loses its T and its
// milliseconds but keeps the offset.
TEST(BenchList, OneLinePerBench) {
    EXPECT_EQ(benchListLine("lab/bench3", FeedStatus{kRun, true}),
              "lab/bench3  online since 2026-12-16 09:15:20 +09:00");
    EXPECT_EQ(benchListLine("lab/bench4", FeedStatus{kRun, false}),
              "lab/bench4  offline, its run of 2026-12-16 09:15:20 +09:00 ended");
}

}  // namespace
