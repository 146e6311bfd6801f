#include "publishmessage.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

const LocalTime kMorning{2026, 12, 16, 9, 15, 26, 123, 9 * 3600};
constexpr std::string_view kRun = "2026-12-16T09:15:20.004+09:00";

struct OffsetCase {
    const char* label;
    int offsetSeconds;
    const char* time;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.label; }

class TimesWithOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(TimesWithOffset, CarryTheZonesOffset) {
    LocalTime time = kMorning;
    time.utcOffsetSeconds = GetParam().offsetSeconds;
    EXPECT_EQ(isoTimeWithOffset(time), GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, TimesWithOffset,
    ::testing::Values(OffsetCase{"Utc", 0, "2026-12-16T09:15:26.123+00:00"},
                      OffsetCase{"East", 9 * 3600, "2026-12-16T09:15:26.123+09:00"},
                      OffsetCase{"West", -5 * 3600, "2026-12-16T09:15:26.123-05:00"},
                      OffsetCase{"HalfHour", 5 * 3600 + 1800, "2026-12-16T09:15:26.123+05:30"},
                      OffsetCase{"WestHalfHour", -(3 * 3600 + 1800),
                                 "2026-12-16T09:15:26.123-03:30"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SampleJson, HoldsTheCsvRowsNumbers) {
    const SampleRow row{18446744073709551615u, kMorning, 300, 5, 0b1010};
    std::string json;
    appendSampleJson(json, kRun, row, "COM3", nullptr);
    EXPECT_EQ(
        json,
        R"({"run":"2026-12-16T09:15:20.004+09:00","port":"COM3","sample":18446744073709551615,)"
        R"("time":"2026-12-16T09:15:26.123+09:00",)"
        R"("ch1":300,"ch2":5,"ch1_V":3.00,"ch2_V":0.05,"HH":1,"HL":0,"LH":1,"LL":0})");
}

TEST(SampleJson, OfTheWindowAddsSweepAndColumn) {
    const SampleRow row{17, kMorning, 65535, 0, 0};
    const SweepPlace place{2, 600};
    std::string json = "x";  // appended to what is there
    appendSampleJson(json, kRun, row, "COM1", &place);
    EXPECT_EQ(json, R"(x{"run":"2026-12-16T09:15:20.004+09:00","port":"COM1","sample":17,)"
                    R"("sweep":2,"column":600,)"
                    R"("time":"2026-12-16T09:15:26.123+09:00","ch1":65535,"ch2":0,"ch1_V":655.35,)"
                    R"("ch2_V":0.00,"HH":0,"HL":0,"LH":0,"LL":0})");
}

TEST(EventJson, NamesTheEvent) {
    const std::pair<MeasurementEvent, const char*> events[] = {
        {MeasurementEvent::NoReply, "no reply"},
        {MeasurementEvent::NoSyncByte, "no sync byte"},
        {MeasurementEvent::PortGone, "port gone"},
        {MeasurementEvent::PortBack, "port back"}};
    for (const auto& [event, name] : events) {
        std::string json;
        appendEventJson(json, kRun, kMorning, event);
        EXPECT_EQ(json, std::string(R"({"run":"2026-12-16T09:15:20.004+09:00",)") +
                            R"("time":"2026-12-16T09:15:26.123+09:00","event":")" + name + "\"}");
    }
}

TEST(StatusJson, NamesTheRun) {
    std::string json;
    appendStatusJson(json, kRun, "offline");
    EXPECT_EQ(json, R"({"run":"2026-12-16T09:15:20.004+09:00","status":"offline"})");
}

}  // namespace
