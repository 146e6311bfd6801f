/*
 * Judges from bytes alone whether an earlier log can be written on, and from which number. A line
 * is split at its commas and each field is held against the shape of its column, strictly for a
 * whole row, loosely for the last field of one cut short. The start of the file is only compared
 * with the header; the end is searched for a whole row first, then for the beginning of one, in
 * which case the line before it decides. The file itself is not touched here: the caller acts on
 * what is returned.
 */
#include "logend.h"

#include <limits>
#include <optional>
#include <vector>

#include "sweeprecord.h"

namespace {

// The shape of each field of a row, as appendCsvRow writes it.
enum class Field { Sample, Time, Count, Volts, Level };
// The position is the column and the length is the number of fields a whole row must have, so a
// change to the columns has to be made here too, or the program's own rows are refused.
constexpr Field kRowFields[] = {Field::Sample, Field::Time,  Field::Count, Field::Count,
                                Field::Volts,  Field::Volts, Field::Level, Field::Level,
                                Field::Level,  Field::Level};
constexpr std::string_view kTimeShape = "0000-00-00T00:00:00.000";  // 0: a digit
constexpr std::size_t kSampleDigits = 20;                           // 18446744073709551615
constexpr std::size_t kCountDigits = 5;                             // 65535
constexpr std::uint64_t kLargestSample = std::numeric_limits<std::uint64_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) {
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// `text` is the whole field, or with `prefix` the beginning of one cut short.
bool fieldFits(Field field, std::string_view text, bool prefix) {
    switch (field) {
        case Field::Sample:  // as many digits as the largest 64-bit number has
        case Field::Count:
            return (prefix || !text.empty()) &&
                   text.size() <= (field == Field::Sample ? kSampleDigits : kCountDigits) &&
                   allDigits(text);
        case Field::Time:
            if (text.size() > kTimeShape.size() || (!prefix && text.size() != kTimeShape.size())) {
                return false;
            }
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (kTimeShape[i] == '0' ? !isDigit(text[i]) : text[i] != kTimeShape[i]) {
                    return false;
                }
            }
            return true;
        case Field::Volts: {
            const std::size_t point = text.find('.');
            // Without a point, "12" can only be a beginning; "12." and "12.3" are beginnings too,
            // "12.34" is whole, and ".34" is neither, since a digit must come first.
            if (point == std::string_view::npos) {
                return prefix && allDigits(text);
            }
            const std::string_view cents = text.substr(point + 1);
            return point > 0 && allDigits(text.substr(0, point)) && allDigits(cents) &&
                   (prefix ? cents.size() <= 2 : cents.size() == 2);
        }
        case Field::Level:
            return (prefix && text.empty()) || text == "0" || text == "1";
    }
    return false;
}

// Gives at least one field: "7," yields "7" and an empty one. The views point into the caller's
// text.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(comma + 1);
    }
}

// The sample number of a whole row.
std::optional<std::uint64_t> rowSample(std::string_view line) {
    const auto fields = fieldsOf(line);
    if (fields.size() != std::size(kRowFields)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fieldFits(kRowFields[i], fields[i], false)) {
            return std::nullopt;
        }
    }
    std::uint64_t sample = 0;
    for (const char c : fields[0]) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, as the product would wrap round unnoticed. With
        // 1844674407370955161 read so far, a last digit 5 gives exactly the largest number and
        // passes; a 6 lowers the limit to ...160 and is refused.
        if (sample > (kLargestSample - digit) / 10) {
            return std::nullopt;  // more than 64 bits hold: no row the program wrote
        }
        sample = sample * 10 + digit;
    }
    return sample;
}

// The beginning of a row whose write a kill cut short.
bool rowBeginning(std::string_view line) {
    const auto fields = fieldsOf(line);
    if (line.empty() || fields.size() > std::size(kRowFields)) {
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Only the last field may be incomplete, as a comma closed the others: in "7,2024-0" the 7
        // must be a whole sample number, while "2024-0" need only begin a time.
        if (!fieldFits(kRowFields[i], fields[i], i + 1 == fields.size())) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isWholeRow(std::string_view line) { return rowSample(line).has_value(); }

LogStart classifyLogStart(std::string_view start) {
    if (start.empty()) {
        return LogStart::Empty;
    }
    const bool header = start.size() > kCsvHeader.size() &&
                        start.substr(0, kCsvHeader.size()) == kCsvHeader &&
                        start[kCsvHeader.size()] == '\n';
    return header ? LogStart::Log : LogStart::Foreign;
}

LogEnd examineLogEnd(std::string_view tail, bool fromStart) {
    LogEnd end;
    const bool ended = !tail.empty() && tail.back() == '\n';
    const std::string_view body = ended ? tail.substr(0, tail.size() - 1) : tail;
    const std::size_t newline = body.rfind('\n');
    if (newline == std::string_view::npos && !fromStart) {
        end.junk = true;  // a line longer than any row
        return end;
    }
    const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = body.substr(lineStart);
    // The header counts only as the first line of the file and with its line end; numbering then
    // starts at 0.
    if (ended && lineStart == 0 && fromStart && line == kCsvHeader) {
        return end;
    }
    if (const auto sample = rowSample(line)) {
        end.nextSample = *sample + 1;
        end.lineEndMissing = !ended;
        return end;
    }
    // For a tail ending in row 41 and then "42,2024-", the next number is 42 and 8 bytes are to
    // go. The shortened tail ends in a line end, so the call inside goes no deeper.
    if (!ended && lineStart > 0 && rowBeginning(line)) {
        // The line before it decides, as if the cut row had never been written.
        end = examineLogEnd(tail.substr(0, lineStart), fromStart);
        // Set after the call, whose result replaces the whole of end.
        end.cutShort = line.size();
        return end;
    }
    end.junk = true;
    return end;
}
