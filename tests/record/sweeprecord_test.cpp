/*
 * Pins down the text made from samples and the rules for keeping them. Two parameterised suites
 * compare the CSV row and the readout of single samples with exact strings. The remaining tests
 * fill a SweepRecord through add and look at it through csv and find, covering the empty record,
 * the full one, a restart after clear and sample numbers that are missing or occur twice. Padding,
 * decimals and line ends are all part of the comparison.
 */
#include "sweeprecord.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <vector>

namespace {

// Serves both parameterised suites below: line is the exact expected text, one CSV row with its
// line feed for CsvRow, and four lines without a final line feed for Readout.
struct RowCase {
    const char* label;
    SampleRow row;
    const char* line;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.label; }

class CsvRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(CsvRow, FormatsOneLine) {
    // Text already in the buffer must survive, which shows that the row is appended and not
    // assigned.
    std::string out = "kept,";
    appendCsvRow(out, GetParam().row);
    EXPECT_EQ(out, std::string("kept,") + GetParam().line);
}

const LocalTime kEvening{2026, 12, 15, 23, 15, 26, 123};
// Single-digit fields make missing padding show: 7 milliseconds must print as 007 and January as
// 01.
const LocalTime kEarly{2027, 1, 2, 3, 4, 5, 7};

// Volts are counts divided by 100 with two decimals, so 5 gives 0.05 and 65535 gives 655.35. The
// four level columns are bits 3 to 0 in that order: 0x08 gives 1,0,0,0, and 0xF5, whose low half
// is 0101, gives 0,1,0,1.
INSTANTIATE_TEST_SUITE_P(
    Values, CsvRow,
    ::testing::Values(RowCase{"Zero",
                              {0, kEvening, 0, 0, 0x00},
                              "0,2026-12-15T23:15:26.123,0,0,0.00,0.00,0,0,0,0\n"},
                      RowCase{"PaddedTime",
                              {600, kEarly, 5, 100, 0x0F},
                              "600,2027-01-02T03:04:05.007,5,100,0.05,1.00,1,1,1,1\n"},
                      RowCase{"FullScale",
                              {1, kEvening, 65535, 601, 0x08},
                              "1,2026-12-15T23:15:26.123,65535,601,655.35,6.01,1,0,0,0\n"},
                      // Bits 7..4 of the level byte are not levels.
                      RowCase{"UpperLevelBitsIgnored",
                              {2, kEvening, 356, 99, 0xF5},
                              "2,2026-12-15T23:15:26.123,356,99,3.56,0.99,0,1,0,1\n"},
                      RowCase{"LogCountsPastASweep",
                              {123456789012, kEvening, 10, 1, 0x02},
                              "123456789012,2026-12-15T23:15:26.123,10,1,0.10,0.01,0,0,1,0\n"}),
    [](const auto& info) { return std::string(info.param.label); });

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the line feed and yields no empty entry after the last one, so the size of the
    // result is the header plus the rows.
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

TEST(SweepRecord, HeaderThenSamplesInPlottingOrder) {
    SweepRecord record;
    EXPECT_EQ(record.csv(), "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n");
    record.add({0, kEvening, 300, 0, 0x01});
    record.add({1, kEarly, 319, 10, 0x02});
    EXPECT_EQ(record.csv(),
              "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n"
              "0,2026-12-15T23:15:26.123,300,0,3.00,0.00,0,0,0,1\n"
              "1,2027-01-02T03:04:05.007,319,10,3.19,0.10,0,0,1,0\n");
}

TEST(SweepRecord, HoldsOneSweepAndStartsEmptyAgain) {
    SweepRecord record;
    // Five adds more than the capacity must not lengthen the text beyond the header and kCapacity
    // rows. The comma in "600," below keeps a longer number such as 6000 from matching.
    for (std::uint64_t i = 0; i < SweepRecord::kCapacity + 5; ++i) {
        record.add({i, kEvening, static_cast<std::uint16_t>(i), 0, 0});
    }
    const auto full = lines(record.csv());
    ASSERT_EQ(full.size(), 1 + SweepRecord::kCapacity);
    EXPECT_EQ(full.back().substr(0, 4), "600,");

    record.clear();
    // After clear this row must stand directly under the header, with nothing left of the full
    // sweep.
    record.add({0, kEarly, 7, 8, 0});
    const auto restarted = lines(record.csv());
    ASSERT_EQ(restarted.size(), 2u);
    EXPECT_EQ(restarted[1], "0,2027-01-02T03:04:05.007,7,8,0.07,0.08,0,0,0,0");
}

class Readout : public ::testing::TestWithParam<RowCase> {};

TEST_P(Readout, ShowsTheSampleOneValueALine) {
    EXPECT_EQ(readoutText(GetParam().row), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Values, Readout,
                         ::testing::Values(RowCase{"Zero",
                                                   {0, kEvening, 0, 0, 0x00},
                                                   "sample 0, 2026-12-15T23:15:26.123\n"
                                                   "CH1 0 (0.00 V)\n"
                                                   "CH2 0 (0.00 V)\n"
                                                   "HH 0  HL 0  LH 0  LL 0"},
                                           RowCase{"LastColumnAllUpper",
                                                   {600, kEarly, 5, 100, 0x0F},
                                                   "sample 600, 2027-01-02T03:04:05.007\n"
                                                   "CH1 5 (0.05 V)\n"
                                                   "CH2 100 (1.00 V)\n"
                                                   "HH 1  HL 1  LH 1  LL 1"},
                                           RowCase{"FullScale",
                                                   {1, kEvening, 65535, 601, 0x08},
                                                   "sample 1, 2026-12-15T23:15:26.123\n"
                                                   "CH1 65535 (655.35 V)\n"
                                                   "CH2 601 (6.01 V)\n"
                                                   "HH 1  HL 0  LH 0  LL 0"},
                                           RowCase{"UpperLevelBitsIgnored",
                                                   {2, kEvening, 356, 99, 0xF5},
                                                   "sample 2, 2026-12-15T23:15:26.123\n"
                                                   "CH1 356 (3.56 V)\n"
                                                   "CH2 99 (0.99 V)\n"
                                                   "HH 0  HL 1  LH 0  LL 1"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SweepRecord, FindsTheSampleOfAMeasuredColumnOnly) {
    SweepRecord record;
    EXPECT_EQ(record.find(0), nullptr);
    for (std::uint16_t i = 0; i < 3; ++i) {
        // ch1 is 100 plus the sample number, so reading 102 for sample 2 proves that the right row
        // was found.
        record.add({i, kEvening, static_cast<std::uint16_t>(100 + i), 0, 0});
    }
    ASSERT_NE(record.find(2), nullptr);
    EXPECT_EQ(record.find(2)->ch1, 102);
    EXPECT_EQ(record.find(3), nullptr);
    EXPECT_EQ(record.find(600), nullptr);

    // START pressed in the middle of a sample: the new sweep's rows, then that sample's
    // row for a column the new sweep may have drawn too. The newest is the one shown.
    record.clear();
    record.add({0, kEvening, 7, 0, 0});
    record.add({40, kEvening, 8, 0, 0});
    record.add({41, kEvening, 9, 0, 0});
    record.add({40, kEarly, 10, 0, 0});
    // Two rows carry sample 40 and the later one wins, giving 10 and not 8. Sample 41 is followed
    // by a smaller number, so a search must not rely on rising order. Sample 1 is absent although
    // four rows exist, because find matches the sample number and not the position.
    ASSERT_NE(record.find(40), nullptr);
    EXPECT_EQ(record.find(40)->ch1, 10);
    EXPECT_EQ(record.find(41)->ch1, 9);
    EXPECT_EQ(record.find(1), nullptr);
}

}  // namespace
