/*
 * Writes samples as CSV rows and as the window's readout, and keeps one sweep's rows in a fixed
 * array. Both outputs build on the same helpers, which append to the caller's string, so numbers,
 * times and volts look alike in each. SweepRecord fills its array from the front, and find and csv
 * look only at the first m_count rows.
 */
#include "sweeprecord.h"

#include <utility>

namespace {

constexpr int kCountsPerVolt = 100;
constexpr std::size_t kRowSizeHint = 64;  // a row is at most 58 characters

// The number in decimal, at least `width` digits with leading zeros.
void appendNumber(std::string& out, std::uint64_t value, int width = 1) {
    // Room for the largest 64-bit value, 18446744073709551615, which has 20 digits.
    char digits[20];
    int n = 0;
    // The digits come out lowest first and are appended in reverse below. Testing at the end gives
    // 0 its one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) {
        out += '0';
    }
    while (n > 0) {
        out += digits[--n];
    }
}

// Integer arithmetic keeps the two decimals exact: 303 gives 3 and 3, and the padding to two
// digits makes it "3.03".
void appendVolts(std::string& out, std::uint16_t raw) {
    appendNumber(out, raw / kCountsPerVolt);
    out += '.';
    appendNumber(out, raw % kCountsPerVolt, 2);
}

}  // namespace

std::string isoTime(const LocalTime& time) {
    std::string out;
    out.reserve(23);
    appendNumber(out, static_cast<std::uint64_t>(time.year), 4);
    out += '-';
    appendNumber(out, static_cast<std::uint64_t>(time.month), 2);
    out += '-';
    appendNumber(out, static_cast<std::uint64_t>(time.day), 2);
    out += 'T';
    appendNumber(out, static_cast<std::uint64_t>(time.hour), 2);
    out += ':';
    appendNumber(out, static_cast<std::uint64_t>(time.minute), 2);
    out += ':';
    appendNumber(out, static_cast<std::uint64_t>(time.second), 2);
    out += '.';
    appendNumber(out, static_cast<std::uint64_t>(time.millisecond), 3);
    return out;
}

void appendCsvRow(std::string& out, const SampleRow& row) {
    appendNumber(out, row.sample);
    out += ',';
    out += isoTime(row.time);
    out += ',';
    appendNumber(out, row.ch1);
    out += ',';
    appendNumber(out, row.ch2);
    out += ',';
    appendVolts(out, row.ch1);
    out += ',';
    appendVolts(out, row.ch2);
    // From the top bit down, to match the header's order HH, HL, LH, LL.
    for (int bit = 3; bit >= 0; --bit) {
        out += ',';
        out += ((row.levels >> bit) & 1u) != 0 ? '1' : '0';
    }
    out += '\n';
}

void SweepRecord::add(const SampleRow& row) {
    if (m_count < kCapacity) {
        m_rows[m_count++] = row;
    }
}

const SampleRow* SweepRecord::find(std::uint64_t sample) const {
    // Column n is normally row n. A START pressed in the middle of a sample leaves that
    // sample's row after the new sweep's ones: then the newest for the column is shown.
    if (sample < m_count && m_rows[sample].sample == sample) {
        return &m_rows[sample];
    }
    // Searches from the newest row back. The index is tested before it is lowered, so the unsigned
    // count stops at 0 and an empty record is never read.
    for (std::size_t i = m_count; i-- > 0;) {
        if (m_rows[i].sample == sample) {
            return &m_rows[i];
        }
    }
    return nullptr;
}

std::string SweepRecord::csv() const {
    std::string out;
    // One reservation with room for every row spares repeated growing of the string.
    out.reserve(kCsvHeader.size() + 1 + m_count * kRowSizeHint);
    out += kCsvHeader;
    out += '\n';
    for (std::size_t i = 0; i < m_count; ++i) {
        appendCsvRow(out, m_rows[i]);
    }
    return out;
}

std::string readoutText(const SampleRow& row) {
    std::string out = "sample ";
    appendNumber(out, row.sample);
    out += ", ";
    out += isoTime(row.time);
    const std::pair<const char*, std::uint16_t> channels[] = {{"\nCH1 ", row.ch1},
                                                              {"\nCH2 ", row.ch2}};
    for (const auto& [name, raw] : channels) {
        out += name;
        appendNumber(out, raw);
        out += " (";
        appendVolts(out, raw);
        out += " V)";
    }
    const char* const levelNames[] = {"HH", "HL", "LH", "LL"};
    // The names start with the top bit, so bit 3 takes index 0. Only that first level begins a new
    // line; the others follow on it.
    for (int bit = 3; bit >= 0; --bit) {
        out += bit == 3 ? "\n" : "  ";
        out += levelNames[3 - bit];
        out += ' ';
        out += ((row.levels >> bit) & 1u) != 0 ? '1' : '0';
    }
    return out;
}
