#include "logoptions.h"

#include <gtest/gtest.h>

#include <ostream>

#include "logfile.h"

namespace {

struct OptionsCase {
    const char* label;
    std::vector<std::string> args;
    const char* error;  // empty: accepted
    std::string port = {};
    std::optional<std::uint16_t> interval = {};
    std::string out = {};
    std::optional<std::uint64_t> samples = {};
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.label; }

class LogArguments : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(LogArguments, AreReadOrRefusedWithAReason) {
    const OptionsCase& c = GetParam();
    const LogCommand command = parseLogOptions(c.args);
    EXPECT_FALSE(command.help);
    if (std::string(c.error).empty()) {
        ASSERT_TRUE(command.options) << command.error;
        EXPECT_EQ(command.options->port, c.port);
        EXPECT_EQ(command.options->interval, c.interval);
        EXPECT_EQ(command.options->out, c.out);
        EXPECT_EQ(command.options->samples, c.samples);
    } else {
        EXPECT_FALSE(command.options);
        EXPECT_NE(command.error.find(c.error), std::string::npos) << command.error;
        EXPECT_EQ(command.error.find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogArguments,
    ::testing::Values(
        OptionsCase{"PortAlone", {"COM1"}, "", "COM1", {}, "", {}},
        OptionsCase{
            "Everything",
            {"--samples", "18446744073709551615", "COM7", "--out", "a.csv", "--interval", "600"},
            "",
            "COM7",
            600,
            "a.csv",
            UINT64_MAX},
        OptionsCase{"ShortestInterval", {"COM2", "--interval", "1"}, "", "COM2", 1, "", {}},
        OptionsCase{"IntervalZero", {"COM2", "--interval", "0"}, "--interval"},
        OptionsCase{"IntervalPastAMinute", {"COM2", "--interval", "601"}, "--interval"},
        OptionsCase{"IntervalNotANumber", {"COM2", "--interval", "5s"}, "--interval"},
        OptionsCase{"NoSamples", {"COM2", "--samples", "0"}, "--samples"},
        OptionsCase{"NegativeSamples", {"COM2", "--samples", "-3"}, "--samples"},
        OptionsCase{"MissingValue", {"COM2", "--out"}, "--out needs"},
        OptionsCase{"EmptyFileName", {"COM2", "--out", ""}, "--out"},
        OptionsCase{"NoPort", {"--interval", "5"}, "port"},
        OptionsCase{"PortOutOfRange", {"COM8"}, "COM8"},
        OptionsCase{"DevicePath", {"/dev/ttyUSB0"}, "/dev/ttyUSB0"},
        OptionsCase{"TwoPorts", {"COM1", "COM2"}, "one port"},
        OptionsCase{"UnknownOption", {"COM1", "--verbose"}, "--verbose"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LogArguments, HelpWinsOverEverythingElse) {
    EXPECT_TRUE(parseLogOptions({"COM9", "--help"}).help);
    EXPECT_TRUE(parseLogOptions({"-h"}).help);
}

TEST(LogFileStart, OnlyTheHeaderLineMarksALogToContinue) {
    EXPECT_EQ(classifyLogStart(""), LogStart::Empty);
    EXPECT_EQ(classifyLogStart("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n"), LogStart::Log);
    EXPECT_EQ(classifyLogStart("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n0,2026"),
              LogStart::Log);
    // No line end yet, a longer first field, another file's header, a byte order mark.
    EXPECT_EQ(classifyLogStart("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL"), LogStart::Foreign);
    EXPECT_EQ(classifyLogStart("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LLX\n"),
              LogStart::Foreign);
    EXPECT_EQ(classifyLogStart("time,value\n"), LogStart::Foreign);
    EXPECT_EQ(classifyLogStart("\xEF\xBB\xBFsample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n"),
              LogStart::Foreign);
}

// A continued log numbers on from its last row, also when a kill cut that row short.
TEST(LogFileEnd, NextSampleFollowsTheLastRow) {
    const std::string header = "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n";
    EXPECT_EQ(nextSampleAfter(header), 0u);
    EXPECT_EQ(nextSampleAfter(header + "0,2026-12-15T23:15:26.123,1,2,0.01,0.02,0,0,0,0\n"), 1u);
    EXPECT_EQ(nextSampleAfter("ch2,0.01,0.02,0,0,0,0\n41,2026-12-15T23:15:26.123,1,2,0.01,0.02,"
                              "0,0,0,0\n"),
              42u);
    EXPECT_EQ(nextSampleAfter("0,0,0,0\n41,2026-12-15T23:15:26.123,1,2,0.01,0.02,0,0,0,0\n"
                              "42,2026-12-15T23:1"),
              43u);
    EXPECT_EQ(nextSampleAfter("0,0,0,0\n41,2026-12-15T23:15:26.123,1,2,0.01,0.02,0,0,0,0\n42"),
              42u);
}

}  // namespace
