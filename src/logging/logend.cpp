/*
 * Judges from a file's first and last bytes whether it is a log that can be written on, and with
 * which sample number. classifyLogStart() looks at the start and examineLogEnd() at the end; both
 * work on text already read and change nothing, so mending the file is up to the caller.
 */
#include "logend.h"

#include "csvrow.h"
#include "sweeprecord.h"

std::string_view firstLine(std::string_view start) {
    start.remove_prefix(byteOrderMarkLength(start));
    for (std::size_t newline = start.find('\n'); newline != std::string_view::npos;
         newline = start.find('\n')) {
        const std::string_view line = start.substr(0, newline);
        if (!isEmptyLine(line)) {
            return line;
        }
        start.remove_prefix(newline + 1);
    }
    return {};
}

bool isWholeRow(std::string_view line) { return parseCsvRow(line).row.has_value(); }

LogStart classifyLogStart(std::string_view start) {
    if (start.empty()) {
        return LogStart::Empty;
    }
    if (isUtf16Text(start)) {
        return LogStart::Utf16;
    }
    return isCsvHeader(firstLine(start)) ? LogStart::Log : LogStart::Foreign;
}

LogEnd examineLogEnd(std::string_view tail, bool fromStart) {
    if (fromStart) {
        tail.remove_prefix(byteOrderMarkLength(tail));
    }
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
    if (ended && isEmptyLine(line)) {
        // The line before it decides; a file of empty lines alone is a log without rows.
        return lineStart == 0 ? end : examineLogEnd(tail.substr(0, lineStart), fromStart);
    }
    // The header counts as the last line if it is complete and has nothing but empty lines before
    // it. Further down it goes on to the row parser like any other line.
    if (ended && fromStart && isCsvHeader(line) && firstLine(body.substr(0, lineStart)).empty()) {
        return end;
    }
    const ParsedRow parsed = parseCsvRow(line, RowReading::MayBeCutShort);
    if (parsed.row) {
        // A last row numbered 41 makes the next one 42, even if its line end is missing.
        end.nextSample = parsed.row->sample + 1;
        end.lineEndMissing = !ended;
        return end;
    }
    // A partial row that does have a line end was not just cut off, so it falls through to junk.
    // With "12,...\n13,2" the call below sees the text up to row 12's line end: nextSample is 13
    // and cutShort is 4.
    if (!ended && lineStart > 0 && parsed.cutShort) {
        // The line before it decides, as if the cut row had never been written.
        end = examineLogEnd(tail.substr(0, lineStart), fromStart);
        end.cutShort = line.size();
        return end;
    }
    end.junk = true;
    return end;
}
