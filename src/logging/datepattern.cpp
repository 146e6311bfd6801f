/*
 * Turns a file name pattern with date fields into the file name for a day, and reads the day back
 * out of such a name. datePatternProblem() rejects the patterns that the other functions are not
 * meant for; expandDatePattern() and periodOfName() then walk a pattern in the same way, one
 * writing and one reading, so a change to a field in one switch needs its match in the other, in
 * kDateFields and in the hasField() calls. Nothing here keeps state or looks at a disk.
 */
#include "datepattern.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr std::string_view kDateFields = "YymdF%";

// The width is a minimum, filled up with zeros: 7 at width 2 gives "07", while a longer value
// comes out whole.
std::string digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// The value of `width` digits at the start of `text`, which they leave.
std::optional<int> takeDigits(std::string_view& text, std::size_t width) {
    if (text.size() < width) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    // The digits come off once all of them have been read, so a failed call leaves `text` as it
    // was. "2026-03" at width 4 gives 2026 and leaves "-03".
    text.remove_prefix(width);
    return value;
}

bool takeText(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) {
        return false;
    }
    text.remove_prefix(expected.size());
    return true;
}

// Stepping two characters past each '%' keeps the pairs together: "%%d" is a percent sign and a
// plain d, so it holds no day field.
bool hasField(std::string_view pattern, std::string_view fields) {
    for (std::size_t i = pattern.find('%'); i != std::string_view::npos && i + 1 < pattern.size();
         i = pattern.find('%', i + 2)) {
        if (fields.find(pattern[i + 1]) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

// "%%" counts too, since such a name also has to go through expandDatePattern() to get its single
// '%'.
bool hasDateFields(std::string_view out) { return out.find('%') != std::string_view::npos; }

std::string datePatternProblem(std::string_view pattern) {
    for (std::size_t i = pattern.find('%'); i != std::string_view::npos;
         i = pattern.find('%', i + 2)) {
        // This comes before pattern[i + 1] is read below.
        if (i + 1 == pattern.size()) {
            return "--out ends in a lone '%' (%% is a percent sign)";
        }
        if (kDateFields.find(pattern[i + 1]) == std::string_view::npos) {
            return "--out takes only the date's fields %Y %y %m %d %F (and %% for '%'), not '" +
                   std::string(pattern.substr(i, 2)) + "'";
        }
    }
    // Any '%' in the folder part is refused, so the files of one pattern lie in one folder and a
    // search for them has a single place to list.
    const std::string folder = std::filesystem::path(std::string(pattern)).parent_path().string();
    if (hasDateFields(folder)) {
        return "--out takes date fields in the file's name, not in its folder ('" + folder + "')";
    }
    return {};
}

std::string expandDatePattern(std::string_view pattern, const LocalTime& time) {
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A lone '%' at the end is copied as it stands, which also keeps the ++i below inside the
        // pattern.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            name += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
            case 'Y':
                name += digits(time.year, 4);
                break;
            case 'y':
                name += digits(time.year % 100, 2);
                break;
            case 'm':
                name += digits(time.month, 2);
                break;
            case 'd':
                name += digits(time.day, 2);
                break;
            case 'F':
                name +=
                    digits(time.year, 4) + '-' + digits(time.month, 2) + '-' + digits(time.day, 2);
                break;
            default:
                name += pattern[i];  // %% and, never checked through, any other
                break;
        }
    }
    return name;
}

// Days of one month or year that share a file get the same start. For 17 March 2026, "%Y-%m-%d"
// gives 17 March, "%Y-%m" gives 1 March and "%Y" gives 1 January.
LocalTime periodStart(std::string_view pattern, const LocalTime& time) {
    LocalTime day{time.year, time.month, time.day};
    if (!hasField(pattern, "dF")) {
        day.day = 1;
        if (!hasField(pattern, "mF")) {
            day.month = 1;
        }
    }
    return day;
}

// Each plain character or field of the pattern takes its part off the front of `name`.
// "bench-%Y-%m.csv" reads "bench-2026-03.csv" as 1 March 2026, but not "bench-2026-3.csv", where
// %m finds no two digits.
std::optional<LocalTime> periodOfName(std::string_view folderAndPattern, std::string_view name) {
    // In UTF-8 as given, on every system.
    const std::u8string name8 =
        std::filesystem::path(std::u8string(folderAndPattern.begin(), folderAndPattern.end()))
            .filename()
            .u8string();
    const std::string namePattern(name8.begin(), name8.end());
    const std::string_view pattern = namePattern;
    // Past this test, a name that gets through the loop has met a year field, so *year at the end
    // holds a value.
    if (!hasField(pattern, "YyF")) {
        return std::nullopt;
    }
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    // A field met twice must say the same both times.
    const auto agree = [](std::optional<int>& field, std::optional<int> value) {
        if (!value || (field && *field != *value)) {
            return false;
        }
        field = value;
        return true;
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            if (!takeText(name, pattern.substr(i, 1))) {
                return std::nullopt;
            }
            continue;
        }
        bool fits = true;
        switch (pattern[++i]) {
            case 'Y':
                fits = agree(year, takeDigits(name, 4));
                break;
            case 'y': {
                const auto twoDigits = takeDigits(name, 2);
                // Two digits mean 2000 to 2099, so 26 agrees with a %Y that read 2026.
                fits =
                    agree(year, twoDigits ? std::optional<int>(2000 + *twoDigits) : std::nullopt);
                break;
            }
            case 'm':
                fits = agree(month, takeDigits(name, 2));
                break;
            case 'd':
                fits = agree(day, takeDigits(name, 2));
                break;
            case 'F':
                // The && keeps the steps in order, which matters because each one shortens `name`
                // for the next.
                fits = agree(year, takeDigits(name, 4)) && takeText(name, "-") &&
                       agree(month, takeDigits(name, 2)) && takeText(name, "-") &&
                       agree(day, takeDigits(name, 2));
                break;
            default:
                fits = takeText(name, pattern.substr(i, 1));
                break;
        }
        if (!fits) {
            return std::nullopt;
        }
    }
    // Text left over, such as ".bak" after the pattern's ".csv", makes it some other file's name.
    if (!name.empty()) {
        return std::nullopt;
    }
    return LocalTime{*year, month.value_or(1), day.value_or(1)};
}

// The time of day plays no part: two times on one day are not before each other, either way round.
bool dayBefore(const LocalTime& a, const LocalTime& b) {
    if (a.year != b.year) {
        return a.year < b.year;
    }
    return a.month != b.month ? a.month < b.month : a.day < b.day;
}
