#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A moment of the local wall clock, to the millisecond, as a row shows it.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int utcOffsetSeconds = 0;  // east of UTC, as the zone had it at that moment
};

// The local wall clock now.
LocalTime localTimeNow();

// One accepted sample: its number, when its reply was read, and the frame's values.
struct SampleRow {
    std::uint64_t sample = 0;
    LocalTime time;
    std::uint16_t ch1 = 0;
    std::uint16_t ch2 = 0;
    std::uint8_t levels = 0;  // bit 3 HH, bit 2 HL, bit 1 LH, bit 0 LL
};

// The first line of every record file, without its line end.
inline constexpr std::string_view kCsvHeader = "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL";

// "2026-12-15T23:15:26.123"
std::string isoTime(const LocalTime& time);

// Appends the row and its line end: the raw values, the same in volts (100 counts a
// volt, two decimals) and the four level bits.
void appendCsvRow(std::string& out, const SampleRow& row);

// The samples of the sweep on the window, in the order they were plotted. It holds at
// most one sweep, so memory stays the same however long the program measures.
class SweepRecord {
  public:
    static constexpr std::size_t kCapacity = 601;

    void clear() { m_count = 0; }
    // A sample past the capacity is dropped: the sweep it would belong to is full.
    void add(const SampleRow& row);

    std::size_t size() const { return m_count; }
    const SampleRow& operator[](std::size_t i) const { return m_rows[i]; }
    // The sample plotted in that column of the sweep (0 at the left edge), or null while
    // the column has not been measured.
    const SampleRow* find(std::uint64_t sample) const;

    // The header line, then one line per sample.
    std::string csv() const;

  private:
    std::array<SampleRow, kCapacity> m_rows{};
    std::size_t m_count = 0;
};

// What the window shows for the sample under the pointer: its number and time, both
// channels raw and in volts, and the four levels (1 for the upper level), one line each.
std::string readoutText(const SampleRow& row);
