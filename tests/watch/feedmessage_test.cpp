/*
 * Holds decodeFeedMessage to what the bench's own writers produce and to what it must refuse.
 * Payloads made by appendSampleJson, appendEventJson and appendStatusJson have to come back with
 * the same values, while the table of bad payloads pairs each with the FeedFault it must give and
 * demands an empty fact. The table builds most of its payloads from the text pieces declared
 * first, which have to be joined with commas and braces by hand. A last test covers JSON that is
 * spelled differently from the bench's but means the same.
 */
#include "feedmessage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "publishmessage.h"

namespace {

// The last field is the offset from UTC in seconds: 9 * 3600 = 32400 is written as +09:00.
const LocalTime kMorning{2026, 12, 16, 9, 15, 26, 123, 9 * 3600};
const std::string kRun = "2026-12-16T09:15:20.004+09:00";
const std::string kTime = R"("time":"2026-12-16T09:15:26.123+09:00")";
// Opens the object and ends in a comma. kTime and kValues bring neither braces nor outer commas,
// so a complete payload is kHead + kTime + "," + kValues + "}".
const std::string kHead = R"({"run":"2026-12-16T09:15:20.004+09:00","port":"COM3","sample":17,)";
const std::string kValues =
    R"("ch1":300,"ch2":0,"ch1_V":3.00,"ch2_V":0.00,"HH":0,"HL":0,"LH":0,"LL":0)";

// Compares the written forms, offset included, so one instant given at two different offsets
// counts as different.
bool sameTime(const LocalTime& a, const LocalTime& b) {
    return isoTimeWithOffset(a) == isoTimeWithOffset(b);
}

TEST(FeedMessage, ReadsWhatTheBenchSends) {
    // 65535 is the largest ch1 accepted; the table below has 65536 refused as out of range.
    const SampleRow row{17, kMorning, 65535, 5, 0b1010};
    std::string json;
    // With no SweepPlace the message carries neither sweep nor column, as from a log, so both
    // optionals must come back empty.
    appendSampleJson(json, kRun, row, "COM3", nullptr);
    FeedMessage message = decodeFeedMessage("lab/bench3/sample", json);
    ASSERT_EQ(message.fault, FeedFault::None);
    const auto& logSample = std::get<FeedSample>(message.fact);
    EXPECT_EQ(logSample.run, kRun);
    EXPECT_EQ(logSample.port, "COM3");
    EXPECT_EQ(logSample.row.sample, 17u);
    EXPECT_TRUE(sameTime(logSample.row.time, kMorning));
    EXPECT_EQ(logSample.row.ch1, 65535);
    EXPECT_EQ(logSample.row.ch2, 5);
    EXPECT_EQ(logSample.row.levels, 0b1010);
    EXPECT_FALSE(logSample.sweep);
    EXPECT_FALSE(logSample.column);

    // The append functions add to the end of the string. Without clearing it, the payload would be
    // two objects in a row, which is refused as NotJson.
    json.clear();
    // 600 is the last column of a sweep; Column601 below is the first one refused.
    const SweepPlace place{4, 600};
    appendSampleJson(json, kRun, row, "COM1", &place);
    // This replaces the fact that logSample refers to, so logSample must not be read from here on.
    message = decodeFeedMessage("lab/bench3/sample", json);
    ASSERT_EQ(message.fault, FeedFault::None);
    const auto& windowSample = std::get<FeedSample>(message.fact);
    EXPECT_EQ(windowSample.sweep, 4u);
    EXPECT_EQ(windowSample.column, 600u);

    LocalTime west = kMorning;
    // -(10800 + 1800) = -12600 seconds, or -03:30: the sign has to hold for the minutes as well as
    // the hours.
    west.utcOffsetSeconds = -(3 * 3600 + 1800);
    json.clear();
    appendEventJson(json, kRun, west, MeasurementEvent::PortGone);
    message = decodeFeedMessage("lab/bench3/event", json);
    ASSERT_EQ(message.fault, FeedFault::None);
    EXPECT_EQ(std::get<FeedEvent>(message.fact).event, MeasurementEvent::PortGone);
    EXPECT_TRUE(sameTime(std::get<FeedEvent>(message.fact).time, west));

    json.clear();
    appendStatusJson(json, kRun, "offline");
    message = decodeFeedMessage("lab/bench3/status", json);
    ASSERT_EQ(message.fault, FeedFault::None);
    EXPECT_FALSE(std::get<FeedStatus>(message.fact).online);
    EXPECT_EQ(std::get<FeedStatus>(message.fact).run, kRun);
}

struct BadCase {
    // Ends the test's name, so it must be unique in the table and made of letters and digits only.
    const char* label;
    const char* topic;
    std::string payload;
    FeedFault fault;
};

// GoogleTest finds this by argument-dependent lookup and shows the label instead of the struct's
// bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class BadMessage : public ::testing::TestWithParam<BadCase> {};

// The variant must still hold monostate after a fault, so a caller cannot pick up a half-read
// sample.
TEST_P(BadMessage, IsAFaultNeverAFact) {
    const FeedMessage message = decodeFeedMessage(GetParam().topic, GetParam().payload);
    EXPECT_EQ(message.fault, GetParam().fault);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(message.fact));
}

const char* const kSample = "lab/bench3/sample";

// Some faults are not the obvious ones. Nested is valid JSON, yet an object as a value gives
// NotJson. A number sent as text counts as a missing field, a fraction as out of range.
// SampleBeyond64Bits is 2^64, one more than 64 bits hold, and is OutOfRange, while a column too
// large for 64 bits stays BadColumn. Larger64KiB pads with spaces, which JSON allows before the
// brace, so only its size is wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadMessage,
    ::testing::Values(
        BadCase{"Text", kSample, "ch1=300", FeedFault::NotJson},
        BadCase{"Empty", kSample, "", FeedFault::NotJson},
        BadCase{"Truncated", kSample, kHead + kTime + ",\"ch1\":3", FeedFault::NotJson},
        BadCase{"TwoObjects", kSample, kHead + kTime + "," + kValues + "}{}", FeedFault::NotJson},
        BadCase{"Nested", kSample, kHead + kTime + ",\"ch1\":{\"v\":1}}", FeedFault::NotJson},
        BadCase{"BadEscape", kSample, R"({"run":"\q"})", FeedFault::NotJson},
        BadCase{"NoCh2", kSample, kHead + kTime + R"(,"ch1":300,"HH":0,"HL":0,"LH":0,"LL":0})",
                FeedFault::MissingField},
        BadCase{"NumberAsText", kSample,
                kHead + kTime + R"(,"ch1":"300","ch2":0,"HH":0,"HL":0,"LH":0,"LL":0})",
                FeedFault::MissingField},
        BadCase{"SweepWithoutColumn", kSample,
                kHead + R"("sweep":1,)" + kTime + "," + kValues + "}", FeedFault::MissingField},
        BadCase{"LevelOfTwo", kSample,
                kHead + kTime + R"(,"ch1":300,"ch2":0,"HH":2,"HL":0,"LH":0,"LL":0})",
                FeedFault::OutOfRange},
        BadCase{"ValueBeyond16Bits", kSample,
                kHead + kTime + R"(,"ch1":65536,"ch2":0,"HH":0,"HL":0,"LH":0,"LL":0})",
                FeedFault::OutOfRange},
        BadCase{"NegativeValue", kSample,
                kHead + kTime + R"(,"ch1":-1,"ch2":0,"HH":0,"HL":0,"LH":0,"LL":0})",
                FeedFault::OutOfRange},
        BadCase{"FractionalValue", kSample,
                kHead + kTime + R"(,"ch1":3.5,"ch2":0,"HH":0,"HL":0,"LH":0,"LL":0})",
                FeedFault::OutOfRange},
        BadCase{
            "SampleBeyond64Bits", kSample,
            R"({"run":"2026-12-16T09:15:20.004+09:00","port":"COM3","sample":18446744073709551616,)" +
                kTime + "," + kValues + "}",
            FeedFault::OutOfRange},
        BadCase{"MonthThirteen", kSample,
                kHead + R"("time":"2026-13-16T09:15:26.123+09:00",)" + kValues + "}",
                FeedFault::OutOfRange},
        BadCase{"TimeWithoutOffset", kSample,
                kHead + R"("time":"2026-12-16T09:15:26.123",)" + kValues + "}",
                FeedFault::OutOfRange},
        BadCase{"RunNotATime", kSample,
                R"({"run":"yesterday","port":"COM3","sample":17,)" + kTime + "," + kValues + "}",
                FeedFault::OutOfRange},
        BadCase{"LongPort", kSample,
                R"({"run":"2026-12-16T09:15:20.004+09:00","port":"/dev/ttyUSB0","sample":1,)" +
                    kTime + "," + kValues + "}",
                FeedFault::OutOfRange},
        BadCase{"Column601", kSample,
                kHead + R"("sweep":1,"column":601,)" + kTime + "," + kValues + "}",
                FeedFault::BadColumn},
        BadCase{
            "HugeColumn", kSample,
            kHead + R"("sweep":1,"column":99999999999999999999999,)" + kTime + "," + kValues + "}",
            FeedFault::BadColumn},
        BadCase{"UnknownEvent", "lab/bench3/event",
                R"({"run":"2026-12-16T09:15:20.004+09:00",)" + kTime + R"(,"event":"exploded"})",
                FeedFault::OutOfRange},
        BadCase{"EventWithoutTime", "lab/bench3/event",
                R"({"run":"2026-12-16T09:15:20.004+09:00","event":"no reply"})",
                FeedFault::MissingField},
        BadCase{"UnknownStatus", "lab/bench3/status",
                R"({"run":"2026-12-16T09:15:20.004+09:00","status":"asleep"})",
                FeedFault::OutOfRange},
        BadCase{"OtherTopic", "lab/bench3/temperature", R"({"celsius":21})", FeedFault::OtherTopic},
        BadCase{"Larger64KiB", kSample,
                kHead + kTime + "," + kValues + std::string(kLargestFeedMessage, ' ') + "}",
                FeedFault::TooLarge}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FeedMessage, TakesSpacesEscapesAndFieldsItDoesNotKnow) {
    const std::string json =
        "{ \"run\" : \"2026-12-16T09:15:20.004+09:00\", \"port\":\"COM\\u0033\", \"sample\":1,"
        "\"time\":\"2026-12-16T09:15:26.123-05:00\",\"ch1\":1,\"ch2\":2,\"HH\":1,\"HL\":0,"
        "\"LH\":0,\"LL\":1,\"extra\":[1][0] }";
    // An array is not what the feed sends: refused.
    EXPECT_EQ(decodeFeedMessage(kSample, json).fault, FeedFault::NotJson);
    const std::string plain =
        "{ \"run\" : \"2026-12-16T09:15:20.004+09:00\", \"port\":\"COM\\u0033\", \"sample\":1,"
        "\"time\":\"2026-12-16T09:15:26.123-05:00\",\"ch1\":1,\"ch2\":2,\"HH\":1,\"HL\":0,"
        "\"LH\":0,\"LL\":1,\"note\":null,\"ok\":true }\n";
    const FeedMessage message = decodeFeedMessage(kSample, plain);
    ASSERT_EQ(message.fault, FeedFault::None);
    const auto& sample = std::get<FeedSample>(message.fact);
    EXPECT_EQ(sample.port, "COM3");
    EXPECT_EQ(sample.row.levels, 0b1001);
    EXPECT_EQ(sample.row.time.utcOffsetSeconds, -5 * 3600);
}

}  // namespace
