/*
 * Builds the JSON payloads and the ISO time text they carry. Each payload starts with the helper
 * that opens the object and writes the run, so every later member begins with a comma and the
 * function that called the helper closes the brace. Text is appended to `out`, which is never
 * cleared here.
 */
#include "publishmessage.h"

#include <cstdlib>

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;

// `value` must be 0 to 99: 7 gives "07", but 100 would give ':' as its first character.
void appendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

// Escapes just the quote and the backslash, so `text` must hold no control characters, which JSON
// does not allow unescaped.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

void appendRun(std::string& out, std::string_view run) {
    out += "{\"run\":";
    appendQuoted(out, run);
}

}  // namespace

std::string isoTimeWithOffset(const LocalTime& time) {
    std::string out = isoTime(time);
    // The sign is taken from the seconds, apart from the size: -12600 gives 210 minutes and
    // "-03:30", and -1800 keeps its minus in "-00:30".
    const int minutes = std::abs(time.utcOffsetSeconds) / kSecondsPerMinute;
    out += time.utcOffsetSeconds < 0 ? '-' : '+';
    appendTwoDigits(out, minutes / kMinutesPerHour);
    out += ':';
    appendTwoDigits(out, minutes % kMinutesPerHour);
    return out;
}

void appendSampleJson(std::string& out, std::string_view run, const SampleRow& row,
                      std::string_view port, const SweepPlace* place) {
    // The numbers come from the CSV row itself, so that both always say the same.
    std::string csv;
    appendCsvRow(csv, row);
    csv.pop_back();  // the line end
    // Header and row are walked in step, one field of each per turn, so both need the same columns
    // in the same order.
    std::string_view names = kCsvHeader;
    std::string_view values = csv;

    appendRun(out, run);
    out += ",\"port\":";
    appendQuoted(out, port);
    bool first = true;
    while (!names.empty()) {
        const std::size_t nameEnd = names.find(',');
        const std::size_t valueEnd = values.find(',');
        const std::string_view name = names.substr(0, nameEnd);
        out += ",\"";
        out += name;
        out += "\":";
        // The time is text and needs quotes; the other values go in bare, so they must be valid
        // JSON numbers.
        if (name == "time") {
            appendQuoted(out, isoTimeWithOffset(row.time));
        } else {
            out += values.substr(0, valueEnd);
        }
        if (first && place != nullptr) {
            out += ",\"sweep\":";
            out += std::to_string(place->sweep);
            out += ",\"column\":";
            out += std::to_string(place->column);
        }
        first = false;
        // The last field has no comma after it: the view is then emptied, which ends the loop.
        names.remove_prefix(nameEnd == std::string_view::npos ? names.size() : nameEnd + 1);
        values.remove_prefix(valueEnd == std::string_view::npos ? values.size() : valueEnd + 1);
    }
    out += '}';
}

void appendEventJson(std::string& out, std::string_view run, const LocalTime& time,
                     MeasurementEvent event) {
    appendRun(out, run);
    out += ",\"time\":";
    appendQuoted(out, isoTimeWithOffset(time));
    out += ",\"event\":";
    appendQuoted(out, eventName(event));
    out += '}';
}

void appendStatusJson(std::string& out, std::string_view run, std::string_view status) {
    appendRun(out, run);
    out += ",\"status\":";
    appendQuoted(out, status);
    out += '}';
}
