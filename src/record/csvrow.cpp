/*
 * Reads one line of a record file back into a SampleRow, or says why it is not one. parseCsvRow()
 * splits the line at its commas and wholeRow() checks the fields from left to right, so the
 * problem reported is the first one met. When a cut-short line is allowed and wholeRow() has
 * refused, a second pass with fieldBeginning() and fieldEnds() asks whether the line could still
 * have grown into a row. The helpers keep no state and work on views into the caller's line.
 */
#include "csvrow.h"

#include <array>
#include <limits>

#include "argumenttext.h"

namespace {

constexpr std::size_t kFields = 10;
// In column order: wholeRow() indexes these names with the same numbers as the fields, so both
// must change together.
constexpr std::array<std::string_view, kFields> kFieldNames = {
    "sample", "time", "ch1", "ch2", "ch1_V", "ch2_V", "HH", "HL", "LH", "LL"};
// Both fieldBeginning() and timeOf() compare against this shape, position by position.
constexpr std::string_view kTimeShape = "0000-00-00T00:00:00.000";  // 0: a digit
constexpr std::uint64_t kLargestCount = std::numeric_limits<std::uint16_t>::max();
constexpr std::size_t kSampleDigits = 20;  // 18446744073709551615
constexpr std::size_t kCountDigits = 5;    // 65535
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True for empty text as well, which lets a field cut off before its first digit pass as a
// beginning.
bool allDigits(std::string_view text) {
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// Whether `text` may be the beginning of field `field` of a row, cut short by a kill.
bool fieldBeginning(std::size_t field, std::string_view text) {
    switch (field) {
        case 0:
            return text.size() <= kSampleDigits && allDigits(text);
        case 1:
            if (text.size() > kTimeShape.size()) {
                return false;
            }
            for (std::size_t i = 0; i < text.size(); ++i) {
                // Where the shape has a 0 any digit will do; elsewhere the character must be the
                // very same.
                if (kTimeShape[i] == '0' ? !isDigit(text[i]) : text[i] != kTimeShape[i]) {
                    return false;
                }
            }
            return true;
        case 2:
        case 3:
            return text.size() <= kCountDigits && allDigits(text);
        case 4:
        case 5: {
            // Volts need at least one digit before the point and at most two after it: "3", "3."
            // and "3.0" can all grow into "3.03", while ".5" cannot.
            const std::size_t point = text.find('.');
            if (point == std::string_view::npos) {
                return text.size() <= kCountDigits && allDigits(text);
            }
            const std::string_view cents = text.substr(point + 1);
            return point > 0 && point <= kCountDigits && allDigits(text.substr(0, point)) &&
                   allDigits(cents) && cents.size() <= 2;
        }
        default:
            // A level is a single character, so its only beginnings are nothing at all or the
            // whole field.
            return text.empty() || text == "0" || text == "1";
    }
}

std::string_view withoutCarriageReturn(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// A whole number of at most `largest`; nullopt for anything else.
std::optional<std::uint64_t> wholeNumber(std::string_view text, std::uint64_t largest) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot overflow even when `largest` is the 64-bit
        // maximum. With 65535 and a value of 6553, digit 5 passes (65530 / 10 = 6553) and digit 6
        // is refused (65529 / 10 = 6552).
        if (value > (largest - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Checks neither length nor characters; timeOf() calls it only after the whole text has matched
// the shape.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<LocalTime> timeOf(std::string_view text) {
    if (text.size() != kTimeShape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kTimeShape[i] == '0' ? !digit : text[i] != kTimeShape[i]) {
            return std::nullopt;
        }
    }
    LocalTime time;
    // The offsets are those of the digit groups in kTimeShape. The text carries no zone, so
    // utcOffsetSeconds keeps its default of 0.
    time.year = digitsAt(text, 0, 4);
    time.month = digitsAt(text, 5, 2);
    time.day = digitsAt(text, 8, 2);
    time.hour = digitsAt(text, 11, 2);
    time.minute = digitsAt(text, 14, 2);
    time.second = digitsAt(text, 17, 2);
    time.millisecond = digitsAt(text, 20, 3);
    // A leap second shows as :60.
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour > 23 ||
        time.minute > 59 || time.second > 60) {
        return std::nullopt;
    }
    return time;
}

// Volts as the row writes them, in counts: "3.03" is 303. A spreadsheet may have dropped
// trailing zeros ("3.1", "3").
std::optional<std::uint64_t> voltsInCounts(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view cents = point == std::string_view::npos ? "" : text.substr(point + 1);
    const auto volts = wholeNumber(whole, kLargestCount);
    // "3." is refused here although fieldBeginning() accepts it: a point must be followed by one
    // or two digits.
    if (!volts || cents.size() > 2 || (point != std::string_view::npos && cents.empty())) {
        return std::nullopt;
    }
    std::uint64_t hundredths = 0;
    if (!cents.empty()) {
        const auto value = wholeNumber(cents, 99);
        if (!value) {
            return std::nullopt;
        }
        // A single decimal is tenths: "3.1" gives 1 * 10, so 310 counts in all, the same as
        // "3.10".
        hundredths = cents.size() == 1 ? *value * 10 : *value;
    }
    return *volts * 100 + hundredths;
}

// Whether a field that is a beginning is also whole: a comma came after it.
bool fieldEnds(std::size_t field, std::string_view text) {
    // A time has a fixed length, so one followed by a comma must fill the shape; the other fields
    // need only be non-empty and not stop at the point.
    if (field == 1) {
        return text.size() == kTimeShape.size();
    }
    return !text.empty() && !text.ends_with('.');
}

ParsedRow wholeRow(const std::array<std::string_view, kFields>& fields, std::size_t count) {
    const auto fail = [](std::string problem) {
        return ParsedRow{std::nullopt, std::move(problem), false};
    };
    // `count` is the number of fields in the line and may exceed kFields; past this check all ten
    // entries are filled.
    if (count != kFields) {
        return fail(joined({"it has ", std::to_string(count), count == 1 ? " field" : " fields",
                            ", a row has ", std::to_string(kFields)}));
    }
    SampleRow row;
    const auto sample = wholeNumber(fields[0], std::numeric_limits<std::uint64_t>::max());
    if (!sample) {
        return fail(joined({"sample \"", fields[0], "\" is not a whole number"}));
    }
    row.sample = *sample;
    const auto time = timeOf(fields[1]);
    if (!time) {
        return fail(
            joined({"time \"", fields[1], "\" is not a time like 2026-12-15T23:15:26.123"}));
    }
    row.time = *time;
    for (std::size_t channel = 0; channel < 2; ++channel) {
        const std::size_t raw = 2 + channel;
        const std::size_t volts = 4 + channel;
        const auto value = wholeNumber(fields[raw], kLargestCount);
        if (!value) {
            return fail(joined({kFieldNames[raw], " \"", fields[raw],
                                "\" is not a whole number from 0 to 65535"}));
        }
        const auto counts = voltsInCounts(fields[volts]);
        // Both sides are optionals and `value` is known to hold a number, so volts that could not
        // be read differ from it and fail here too. Raw 303 accepts "3.03"; raw 300 accepts
        // "3.00", "3.0" and "3".
        if (counts != value) {
            return fail(joined({kFieldNames[volts], " \"", fields[volts], "\" is not ",
                                kFieldNames[raw], " ", fields[raw], " in volts"}));
        }
        (channel == 0 ? row.ch1 : row.ch2) = static_cast<std::uint16_t>(*value);
    }
    for (std::size_t bit = 0; bit < 4; ++bit) {
        const std::size_t field = 6 + bit;
        if (fields[field] != "0" && fields[field] != "1") {
            return fail(
                joined({kFieldNames[field], " \"", fields[field], "\" is neither 0 nor 1"}));
        }
        if (fields[field] == "1") {
            // The columns run from HH to LL, the bits from 3 down to 0: levels "1,0,0,1" become 8
            // | 1 = 9.
            row.levels = static_cast<std::uint8_t>(row.levels | (1u << (3 - bit)));
        }
    }
    return ParsedRow{row, {}, false};
}

}  // namespace

bool isCsvHeader(std::string_view line) { return withoutCarriageReturn(line) == kCsvHeader; }

bool isEmptyLine(std::string_view line) { return withoutCarriageReturn(line).empty(); }

std::size_t byteOrderMarkLength(std::string_view text) {
    return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

bool isUtf16Text(std::string_view start) {
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
        return true;
    }
    // Exactly one NUL among the first two bytes means a plain letter stored in two bytes, in
    // either byte order; two NULs do not count.
    return start.size() >= 2 && (start[0] == '\0') != (start[1] == '\0');
}

ParsedRow parseCsvRow(std::string_view line, RowReading reading) {
    line = withoutCarriageReturn(line);
    std::array<std::string_view, kFields> fields;
    std::size_t count = 0;
    for (std::string_view rest = line;; ++count) {
        const std::size_t comma = rest.find(',');
        // Fields past the tenth are counted but not stored, so the message can give the true
        // number without writing beyond the array.
        if (count < kFields) {
            fields[count] = rest.substr(0, comma);
        }
        if (comma == std::string_view::npos) {
            // The break skips the loop's own increment, so the last field is counted here. A line
            // without a comma therefore has one field, even when empty.
            ++count;
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    ParsedRow parsed = wholeRow(fields, count);
    if (!parsed.row && reading == RowReading::MayBeCutShort && !line.empty() && count <= kFields) {
        bool beginning = true;
        for (std::size_t i = 0; i < count && beginning; ++i) {
            // Only the last field may be incomplete, since each earlier one had a comma after it.
            // "12,2026-12" passes: "12" is whole and "2026-12" begins a time. "12,2026-12,3" does
            // not, because its time ended too early.
            beginning = fieldBeginning(i, fields[i]) && (i + 1 == count || fieldEnds(i, fields[i]));
        }
        if (beginning) {
            return ParsedRow{std::nullopt, {}, true};
        }
    }
    return parsed;
}
