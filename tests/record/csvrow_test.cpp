#include "csvrow.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

TEST(CsvRowRead, WhatTheWriterWritesReadsBackAsItWas) {
    const SampleRow written{86399, {2026, 12, 15, 23, 59, 59, 999}, 601, 65535, 0b1010};
    std::string line;
    appendCsvRow(line, written);
    // The writer ends its row with a line feed, which the parser is not given here. The loop tries
    // the row as it is and with a carriage return, as CRLF files leave it when read up to the line
    // feed.
    line.pop_back();
    for (const std::string& form : {line, line + "\r"}) {
        const ParsedRow parsed = parseCsvRow(form);
        ASSERT_TRUE(parsed.row) << parsed.problem;
        EXPECT_EQ(parsed.row->sample, written.sample);
        EXPECT_EQ(isoTime(parsed.row->time), isoTime(written.time));
        EXPECT_EQ(parsed.row->ch1, 601);
        EXPECT_EQ(parsed.row->ch2, 65535);
        EXPECT_EQ(parsed.row->levels, 0b1010);
    }
    // Volts a spreadsheet wrote back without their trailing zeros still agree.
    EXPECT_TRUE(parseCsvRow("3,2026-12-15T23:15:26.123,310,300,3.1,3,0,0,0,1").row);
    // The header may carry a carriage return too, but its first four columns alone are not enough.
    EXPECT_TRUE(isCsvHeader("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\r"));
    EXPECT_FALSE(isCsvHeader("sample,time,ch1,ch2"));
}

// The log continuing a file reads its last line with the same grammar: each beginning of a
// row is a row cut short, a bad field is not.
TEST(CsvRowRead, ABeginningOfARowIsCutShortOnlyWhereThatIsAsked) {
    std::string line;
    appendCsvRow(line, {86399, {2026, 12, 15, 23, 59, 59, 999}, 601, 65535, 0b1010});
    line.pop_back();
    for (std::size_t length = 1; length < line.size(); ++length) {
        const std::string_view beginning = std::string_view(line).substr(0, length);
        EXPECT_TRUE(parseCsvRow(beginning, RowReading::MayBeCutShort).cutShort) << beginning;
        EXPECT_FALSE(parseCsvRow(beginning).cutShort) << beginning;
        EXPECT_FALSE(parseCsvRow(beginning).row) << beginning;
    }
    EXPECT_TRUE(parseCsvRow(line, RowReading::MayBeCutShort).row);
    for (const char* bad : {"x", "1,2026-12-15T23:1x", "1,2026-12-15T23:15:26.123,,", ",",
                            "1,2026-12-15T23:15:26.123,1,2,0.01,0.02,0,2"}) {
        EXPECT_FALSE(parseCsvRow(bad, RowReading::MayBeCutShort).cutShort) << bad;
    }
}

struct BadRowCase {
    const char* label;
    const char* line;
    const char* problem;
};

void PrintTo(const BadRowCase& c, std::ostream* os) { *os << c.label; }

class CsvRowProblem : public ::testing::TestWithParam<BadRowCase> {};

TEST_P(CsvRowProblem, SaysWhichFieldIsWrong) {
    const ParsedRow parsed = parseCsvRow(GetParam().line);
    EXPECT_FALSE(parsed.row);
    EXPECT_EQ(parsed.problem, GetParam().problem);
}

// The sample 18446744073709551616 is 2^64, one more than an unsigned 64-bit number holds. The
// count 70000 comes with a matching 700.00, so its range is what fails. A count of 120 is 1.20 V,
// so 1.21 disagrees.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRowProblem,
    ::testing::Values(
        BadRowCase{"Empty", "", "it has 1 field, a row has 10"},
        BadRowCase{"TooManyFields", "1,2026-12-15T23:15:26.123,1,1,0.01,0.01,0,0,0,0,0",
                   "it has 11 fields, a row has 10"},
        BadRowCase{"SampleNotANumber", "x,2026-12-15T23:15:26.123,1,1,0.01,0.01,0,0,0,0",
                   "sample \"x\" is not a whole number"},
        BadRowCase{"SampleBeyond64Bits",
                   "18446744073709551616,2026-12-15T23:15:26.123,1,1,0.01,0.01,0,0,0,0",
                   "sample \"18446744073709551616\" is not a whole number"},
        BadRowCase{"MonthThirteen", "1,2026-13-15T23:15:26.123,1,1,0.01,0.01,0,0,0,0",
                   "time \"2026-13-15T23:15:26.123\" is not a time like 2026-12-15T23:15:26.123"},
        BadRowCase{"CountOutOfRange", "1,2026-12-15T23:15:26.123,70000,1,700.00,0.01,0,0,0,0",
                   "ch1 \"70000\" is not a whole number from 0 to 65535"},
        BadRowCase{"NegativeCount", "1,2026-12-15T23:15:26.123,1,-1,0.01,0.01,0,0,0,0",
                   "ch2 \"-1\" is not a whole number from 0 to 65535"},
        BadRowCase{"VoltsDisagree", "1,2026-12-15T23:15:26.123,1,120,0.01,1.21,0,0,0,0",
                   "ch2_V \"1.21\" is not ch2 120 in volts"},
        BadRowCase{"LevelTwo", "1,2026-12-15T23:15:26.123,1,1,0.01,0.01,0,0,2,0",
                   "LH \"2\" is neither 0 nor 1"}));

}  // namespace
