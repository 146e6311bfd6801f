/*
 * Opens the CSV log, checks that an existing file can be continued, and appends rows, changing
 * files when a dated name calls for it. open() locks and examines the file but writes no text;
 * begin() writes the header or mends the end, so it has to run before the first writeRow(). What
 * open() learns is kept in m_continuing, m_end, m_size and m_next for those two. With a pattern
 * set, writeRow() may go through moveTo(), which runs open() and begin() again on the new file.
 */
#include "logfile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "csvrow.h"
#include "datepattern.h"

namespace {

// Going through u8string has the bytes read as UTF-8 rather than in the system's own file name
// encoding.
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The first day of the latest period of the files of `pattern` in its folder, when that
// is later than `day`; else `day`.
LocalTime newestPeriod(const std::string& pattern, LocalTime day) {
    std::filesystem::path folder = pathOf(pattern).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    // A folder that cannot be listed leaves the file of the day to open() and its message.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::u8string name = it->path().filename().u8string();
        const auto period = periodOfName(pattern, std::string(name.begin(), name.end()));
        if (period && dayBefore(day, *period)) {
            day = *period;
        }
    }
    return day;
}

}  // namespace

LogFile::~LogFile() { close(); }

LogFile::Result LogFile::useStandardOutput() {
    close();
    m_output.useStandardOutput();
    // There is no earlier text to continue, so begin() will write the header.
    m_continuing = false;
    m_name.clear();
    return Result::Ready;
}

LogFile::Result LogFile::fail() {
    close();
    return Result::Failed;
}

LogFile::Result LogFile::open(const std::string& path) {
    close();
    m_name = path;
    // A plain name must not change with the date, so the pattern goes here; openDated() and
    // moveTo() set it again after their call.
    m_pattern.clear();
    m_refusal.clear();
    m_end = {};
    m_next = 0;
    if (!m_output.open(path)) {
        return Result::Failed;
    }
    // Held for the whole run: two runs writing one file would mix their rows.
    switch (m_output.lock()) {
        case LogOutput::Lock::Held:
            break;
        case LogOutput::Lock::Busy:
            close();
            return Result::InUse;
        case LogOutput::Lock::Failed:
            return fail();
    }
    // The test for an empty file relies on readAt() shortening the string to the bytes it got.
    std::string start(kLogTailBytes, '\0');
    if (!m_output.readAt(0, start)) {
        return fail();
    }
    const LogStart kind = classifyLogStart(start);
    if (kind == LogStart::Empty) {
        m_continuing = false;
        return Result::Ready;
    }
    if (kind == LogStart::Utf16) {
        close();
        return Result::Utf16;
    }
    if (kind == LogStart::Foreign) {
        // A log that `copytruncate` rotated goes on with rows and no header.
        const std::optional<bool> rowsOnly = onlyWholeRows();
        if (!rowsOnly) {
            return fail();
        }
        if (!*rowsOnly) {
            close();
            return Result::Foreign;
        }
    }
    m_continuing = true;
    if (!readEnd()) {
        return fail();
    }
    // Refused before anything is written, so a file with an unknown last line stays as it is.
    if (m_end.junk) {
        close();
        return Result::Junk;
    }
    m_next = m_end.nextSample;
    return Result::Ready;
}

LogFile::Result LogFile::openDated(const std::string& pattern, const LocalTime& now) {
    const LocalTime day = newestPeriod(pattern, periodStart(pattern, now));
    // A file of a later period wins over the clock. If now is 5 March and the folder holds a daily
    // file for 7 March, that one is opened and m_day becomes 7 March, so rows stamped earlier go
    // there too.
    const Result result = open(expandDatePattern(pattern, dayBefore(now, day) ? day : now));
    m_pattern = pattern;
    m_day = dayBefore(now, day) ? day : now;
    return result;
}

bool LogFile::moveTo(const std::string& name) {
    // Saved because open() clears m_pattern; without it the log would stay in this file after the
    // next midnight.
    const std::string pattern = m_pattern;
    const Result result = open(name);  // closes the old day's file first
    m_pattern = pattern;
    switch (result) {
        case Result::Ready:
            // The new file gets its header or its mended end before the row that caused the move.
            return begin();
        case Result::Foreign:
            m_refusal = "it is not a log of this program (its first line is not the header)";
            break;
        case Result::Utf16:
            m_refusal = "it is UTF-16 text, not a log of this program";
            break;
        case Result::Junk:
            m_refusal = "its last line is neither a row nor the header";
            break;
        case Result::InUse:
            m_refusal = "it is in use by another run";
            break;
        // m_refusal stays empty, which tells a failed file operation from a file that was refused.
        case Result::Failed:
            break;
    }
    return false;
}

// Reads the file in chunks; nullopt means a failed read, and false also covers a file without one
// complete row. A last line without its line end is not judged here but left to readEnd().
std::optional<bool> LogFile::onlyWholeRows() {
    constexpr std::size_t kChunk = 64 * 1024;
    std::string text;
    std::uint64_t at = 0;
    bool anyLine = false;
    bool first = true;
    for (;;) {
        std::string chunk(kChunk, '\0');
        if (!m_output.readAt(at, chunk)) {
            return std::nullopt;
        }
        if (chunk.empty()) {
            return anyLine;
        }
        at += chunk.size();
        text += chunk;
        std::size_t lineStart = first ? byteOrderMarkLength(text) : 0;
        first = false;
        for (std::size_t newline = text.find('\n', lineStart); newline != std::string::npos;
             newline = text.find('\n', lineStart)) {
            const std::string_view line =
                std::string_view(text).substr(lineStart, newline - lineStart);
            if (!isEmptyLine(line)) {
                if (!isWholeRow(line)) {
                    return false;
                }
                anyLine = true;
            }
            lineStart = newline + 1;
        }
        // The unfinished line stays in `text` and the next chunk completes it, so a row split
        // between two chunks is still checked whole.
        text.erase(0, lineStart);
        if (text.size() > kLogTailBytes) {
            return false;  // a line longer than any row
        }
    }
}

bool LogFile::readEnd() {
    const auto size = m_output.size();
    if (!size) {
        return false;
    }
    // Kept for begin(), which works out from it where to cut.
    m_size = *size;
    const std::uint64_t from = m_size > kLogTailBytes ? m_size - kLogTailBytes : 0;
    std::string tail(static_cast<std::size_t>(m_size - from), '\0');
    if (!m_output.readAt(from, tail)) {
        return false;
    }
    m_end = examineLogEnd(tail, from == 0);
    return true;
}

bool LogFile::begin() {
    if (!m_continuing) {
        std::string header(kCsvHeader);
        header += '\n';
        return m_output.append(header);
    }
    // With a size of 1000 and a cut row of 4 bytes the file shrinks to 996, just behind the
    // previous row's line end. That is why a cut row and a missing line end do not occur together.
    if (m_end.cutShort > 0 && !m_output.truncate(m_size - m_end.cutShort)) {
        return false;
    }
    return !m_end.lineEndMissing || m_output.append("\n");
}

void LogFile::abandon() {
    m_output.removeIfMadeEmpty();
    close();
}

bool LogFile::writeRow(SampleRow& row) {
    // A row stamped before the file's day comes from a clock set back: it stays here.
    if (!m_pattern.empty() && !dayBefore(row.time, m_day)) {
        m_day = row.time;
        const std::string name = expandDatePattern(m_pattern, row.time);
        // The name decides, not the day: with "%Y-%m" the rows of 17 and 18 March give the same
        // name and the file stays open.
        if (name != m_name && !moveTo(name)) {
            return false;
        }
    }
    // Numbers never fall back within a file. After an earlier log ending in sample 41, a row that
    // comes in as 0 is written as 42, and the caller sees this in its own row.
    row.sample = std::max(row.sample, m_next);
    m_row.clear();
    appendCsvRow(m_row, row);
    // The row goes out in a single append, so a run that is killed leaves at most one partial row
    // for examineLogEnd() to find.
    if (!m_output.append(m_row)) {
        return false;
    }
    // Moved on after a successful write, so a failed row does not use up its number.
    m_next = row.sample + 1;
    return true;
}

void LogFile::close() { m_output.close(); }
