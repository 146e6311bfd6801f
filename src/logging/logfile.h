#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sweeprecord.h"

// What the beginning of an existing output file says about writing on at its end.
enum class LogStart { Empty, Log, Foreign };

// `start` is the file's first bytes, at least the header's length and one more when the
// file is that long.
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
LogEnd examineLogEnd(std::string_view tail, bool fromStart);

// Where the rows go: standard output, or a file that is new, empty or an earlier log,
// continued at its end, numbering on from its last row. Each row goes out in one write as
// it comes, so `tail -f` shows it and a kill loses at most the row being written.
class LogFile {
  public:
    enum class Result { Ready, Foreign, Junk, InUse, Failed };

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Standard output; nothing is written before begin().
    Result useStandardOutput();
    // Opens or creates the file and locks it for this run, then checks it: Foreign when
    // its first line is not the header, Junk when its last line is neither a row nor the
    // header, InUse while another run holds it. Nothing is written before begin().
    Result open(const std::string& path);
    // Writes the header into a new or empty file (or standard output), or mends the end of
    // an earlier log: a row cut short is cut off, a whole last row gets its line end.
    bool begin();
    // The run did not happen: a file that open() created is taken away again.
    void abandon();

    // The system's reason for the last failure.
    const std::string& error() const { return m_error; }
    // Standard output (or the file) is a pipe whose reader has gone: the run is over.
    bool readerGone() const { return m_readerGone; }
    // The descriptor the rows go to, or -1.
    int fd() const { return m_fd; }
    // The number the first new row takes.
    std::uint64_t nextSample() const { return m_end.nextSample; }

    bool writeRow(const SampleRow& row);
    void close();

  private:
    bool writeAll(std::string_view text);
    Result fail();
    bool readEnd();

    int m_fd = -1;
    bool m_own = false;
    bool m_created = false;
    bool m_continuing = false;
    bool m_readerGone = false;
    off_t m_size = 0;
    std::string m_path;
    std::string m_row;
    std::string m_error;
    LogEnd m_end;
};
