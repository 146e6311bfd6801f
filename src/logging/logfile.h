#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sweeprecord.h"

// What the beginning of an existing output file says about writing on at its end.
enum class LogStart { Empty, Log, Foreign };

// `start` is the file's first bytes, at least the header's length and one more when the
// file is that long.
LogStart classifyLogStart(std::string_view start);

// The number after the sample of the last line of an earlier log (that line may have been
// cut short by a kill), or 0 when it holds no row yet.
std::uint64_t nextSampleAfter(std::string_view tail);

// Where the rows go: standard output, or a file that is new, empty or an earlier log,
// continued at its end, numbering on from its last row. Each row goes out in one write as it comes, so `tail -f` shows it
// and a kill loses at most the row being written.
class LogFile {
public:
    enum class Result { Ready, Foreign, Failed };

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The header, then rows, on standard output.
    Result useStandardOutput();
    // Opens or creates the file for appending; the header goes first into a new or empty
    // file. Foreign when its first line is not the header: nothing is written then.
    Result open(const std::string& path);
    // The system's reason for the last failure.
    const std::string& error() const { return m_error; }
    // The number the first new row takes.
    std::uint64_t nextSample() const { return m_nextSample; }

    bool writeRow(const SampleRow& row);
    void close();

private:
    bool writeAll(std::string_view text);
    bool continueLog();

    int m_fd = -1;
    bool m_own = false;
    std::string m_row;
    std::string m_error;
    std::uint64_t m_nextSample = 0;
};
