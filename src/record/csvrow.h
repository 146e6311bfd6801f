#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sweeprecord.h"

// How a line is read as a row.
enum class RowReading {
    Whole,          // a row with all its fields
    MayBeCutShort,  // also the beginning of a row whose write a kill cut short
};

// A line of a sweep's or a log's file read back: the row, or why it is none.
struct ParsedRow {
    std::optional<SampleRow> row;
    std::string problem;    // empty when `row` holds the row or the line is cut short
    bool cutShort = false;  // the beginning of a row, each field so far in its shape
};

// The one grammar of a row, for the file view and for the log that continues a file. The
// line is without its line end ("\n", or "\r\n" from a spreadsheet). Every field must hold
// what appendCsvRow writes, a spreadsheet's trimmed volts ("3.1", "3") allowed: the volts
// agree with the raw values, each level is 0 or 1.
ParsedRow parseCsvRow(std::string_view line, RowReading reading = RowReading::Whole);

// Whether the line is the header of a record file.
bool isCsvHeader(std::string_view line);

// A line that no row needs: empty, or a spreadsheet's "\r" alone.
bool isEmptyLine(std::string_view line);

// The length of a UTF-8 byte-order mark at the start of `text` (a spreadsheet's "CSV
// UTF-8"): 3 or 0.
std::size_t byteOrderMarkLength(std::string_view text);

// Whether a file that begins with `start` is UTF-16 text: its byte-order mark, or a NUL
// beside the first letter.
bool isUtf16Text(std::string_view start);
