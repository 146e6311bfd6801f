#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "sweeprecord.h"

// A line of a sweep's or a log's file read back: the row, or why it is none.
struct ParsedRow {
    std::optional<SampleRow> row;
    std::string problem;  // empty when `row` holds the row
};

// The line without its line end ("\n", or "\r\n" from a spreadsheet). Every field must
// hold what appendCsvRow writes: the volts agree with the raw values, each level is 0 or 1.
ParsedRow parseCsvRow(std::string_view line);

// Whether the line is the header of a record file.
bool isCsvHeader(std::string_view line);

// The parts one after another, for messages: chains of + on strings trip a false overlap
// warning of some compilers.
std::string joined(std::initializer_list<std::string_view> parts);
