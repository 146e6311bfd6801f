#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logend.h"
#include "logoutput.h"
#include "sweeprecord.h"

// Where the rows go: standard output, or a file that is new, empty or an earlier log,
// continued at its end, numbering on from its last row. A file named by a date pattern is
// each local day's own: a row of a new day closes the last day's file whole and begins the
// new day's, which is checked, locked and continued like the first. A clock set back never
// leads into an earlier day's file once a later one exists: at the start the newest file of
// the pattern is continued when its day is later than the clock's, and a row stamped
// earlier than the file's day goes on into it. The file being written owns the numbering:
// a row takes at least the number after the file's last. Each row goes out in one write
// as it comes, so that a reader following the file sees it and a kill loses at most the row being
// written. The rows end in '\n' alone on every system: the file is the same everywhere. The
// system's calls are LogOutput's.
class LogFile {
  public:
    enum class Result { Ready, Foreign, Utf16, Junk, InUse, Failed };

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Standard output; nothing is written before begin().
    Result useStandardOutput();
    // Opens or creates the file and locks it for this run, then checks it: Foreign when
    // its first line is not the header, Utf16 for UTF-16 text, Junk when its last line is neither a
    // row nor the header, InUse while another run holds it. Nothing is written before begin().
    Result open(const std::string& path);
    // The file that the date pattern names for the day of `now`, or the newest file of the
    // pattern when its day is later, opened as open() does.
    Result openDated(const std::string& pattern, const LocalTime& now);
    // Writes the header into a new or empty file (or standard output), or mends the end of
    // an earlier log: a row cut short is cut off, a whole last row gets its line end.
    bool begin();
    // The run did not happen: a file that open() created is taken away again.
    void abandon();

    // The reason for the last failure: the system's, or why a new day's file was refused.
    const std::string& error() const { return m_refusal.empty() ? m_output.error() : m_refusal; }
    // The file written now (empty for standard output).
    const std::string& name() const { return m_name; }
    // Standard output (or the file) is a pipe whose reader has gone: the run is over.
    bool readerGone() const { return m_output.readerGone(); }
    // The way out to watch for its reader going: standard output; a file never hangs up,
    // and a dated one changes its handle at midnight.
    OutputHandle watchedHandle() const { return m_name.empty() ? m_output.handle() : kNoOutput; }
    // The number the first new row takes.
    std::uint64_t nextSample() const { return m_end.nextSample; }

    // Into the file of the row's day when the name is a date pattern, unless the row is
    // stamped before the day of the file written now. The row's number is raised to the
    // file's next when it is below it.
    bool writeRow(SampleRow& row);
    void close();

  private:
    Result fail();
    bool readEnd();
    // Whether every whole line of the file is a row; a last line without its line end is
    // left to the end's examination. nullopt when the file cannot be read.
    std::optional<bool> onlyWholeRows();
    // The old day's file closed, the new day's begun.
    bool moveTo(const std::string& name);

    LogOutput m_output;
    bool m_continuing = false;
    std::uint64_t m_size = 0;
    std::string m_row;
    LogEnd m_end;
    std::uint64_t m_next = 0;  // the least number the next row takes
    std::string m_name;
    std::string m_pattern;
    LocalTime m_day;  // the latest day written into the dated file, or its period's first
    std::string m_refusal;
};
