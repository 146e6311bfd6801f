// The CSV writer and the log reader agree at the extremes: whatever row the program writes,
// a later run reads it back as a whole row and numbers on from it.
#include "logend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "sweeprecord.h"

namespace {

struct RoundTripCase {
    const char* label;
    SampleRow row;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

class CsvRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CsvRoundTrip, AWrittenRowIsReadBackAsTheLastWholeRow) {
    const SampleRow& row = GetParam().row;
    std::string log(kCsvHeader);
    log += '\n';
    appendCsvRow(log, row);

    const LogEnd end = examineLogEnd(log, true);
    EXPECT_FALSE(end.junk) << log;
    EXPECT_EQ(end.nextSample, row.sample + 1) << log;
    EXPECT_FALSE(end.lineEndMissing);
    EXPECT_EQ(end.cutShort, 0u);

    // Cut anywhere by a kill, it is taken for a row cut short and the header decides.
    for (std::size_t cut = kCsvHeader.size() + 2; cut + 1 < log.size(); ++cut) {
        const LogEnd cutEnd = examineLogEnd(std::string_view(log).substr(0, cut), true);
        ASSERT_FALSE(cutEnd.junk) << log.substr(0, cut);
        ASSERT_EQ(cutEnd.nextSample, 0u);
        ASSERT_EQ(cutEnd.cutShort, cut - kCsvHeader.size() - 1);
    }
}

constexpr LocalTime kTime{2026, 12, 31, 23, 59, 59, 999, 0};
constexpr std::uint16_t kFull = 65535;
constexpr std::uint8_t kAllLevelsUp = 15;

INSTANTIATE_TEST_SUITE_P(
    Extremes, CsvRoundTrip,
    ::testing::Values(
        RoundTripCase{"Zeros", {0, kTime, 0, 0, 0}},
        RoundTripCase{"FullScaleBothChannels", {1, kTime, kFull, kFull, 0}},
        RoundTripCase{"AllLevelsUp", {2, kTime, 300, 0, kAllLevelsUp}},
        RoundTripCase{"LongSampleNumber", {9'999'999'999'999'999'998u, kTime, kFull, 1, 5}},
        RoundTripCase{"LargestSampleNumberLessOne",
                      {std::numeric_limits<std::uint64_t>::max() - 1, kTime, 1, kFull, 10}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
