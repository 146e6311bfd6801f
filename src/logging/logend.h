#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// What the beginning of an existing output file says about writing on at its end: nothing
// yet, the header (after a UTF-8 byte-order mark and empty lines, as the file view takes
// it), UTF-16 text, or anything else.
enum class LogStart { Empty, Log, Utf16, Foreign };

// The first line that is not empty, a UTF-8 byte-order mark before it skipped: empty when
// the file holds no such line (or none ends within `start`).
std::string_view firstLine(std::string_view start);

// A line (without its line end) as the file view reads a row: every field in its shape.
bool isWholeRow(std::string_view line);

// `start` is the file's first bytes, kLogTailBytes of them when the file is that long.
LogStart classifyLogStart(std::string_view start);

// What the end of an earlier log says about writing on at its end. A row goes out in one
// write, so a kill leaves at most one row cut short, without its line end.
struct LogEnd {
    bool junk = false;             // the last line is neither a row nor the header: refused
    std::uint64_t nextSample = 0;  // the number after the last whole row's, 0 after the header
    std::size_t cutShort = 0;      // the length of a row cut short at the end, removed
    bool lineEndMissing = false;   // a whole last row without its line end: it gets one
};

// The longest last line looked at: longer than any row or the header.
constexpr std::size_t kLogTailBytes = 512;

// `tail` is the end of the log; `fromStart` when it holds the whole file (the header first).
// Empty lines at the end are passed over.
LogEnd examineLogEnd(std::string_view tail, bool fromStart);
