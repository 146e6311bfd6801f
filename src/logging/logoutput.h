#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "outputhandle.h"

// The log's way out: standard output or a file, written as bytes (a row ends in '\n' alone
// on every system) and locked for the run. The system calls that LogFile makes, one
// implementation per system: on Linux write(2) and flock(2), on Windows WriteFile and
// LockFileEx (a file on a network share is opened by its name like any other). Each
// failure keeps the system's reason in error().
class LogOutput {
  public:
    enum class Lock { Held, Busy, Failed };

    LogOutput() = default;
    ~LogOutput() { close(); }
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    void useStandardOutput();
    // Opens the file for appending, creating it when it is not there.
    bool open(const std::string& path);
    // An exclusive lock for as long as the file is open, without waiting for it.
    Lock lock();
    // Fills `into` from `offset` on, cut to what the file holds.
    bool readAt(std::uint64_t offset, std::string& into);
    std::optional<std::uint64_t> size();
    bool truncate(std::uint64_t size);
    // All of `text` at the end, in one write where the system allows.
    bool append(std::string_view text);
    // Takes away the file that open() created, while it is still empty and still under
    // its name.
    void removeIfMadeEmpty();
    void close();

    const std::string& error() const { return m_error; }
    bool readerGone() const { return m_readerGone; }
    // Where the rows go, or kNoOutput.
    OutputHandle handle() const { return m_handle; }

  private:
    bool fail();

    OutputHandle m_handle = kNoOutput;
    bool m_own = false;
    bool m_created = false;
    bool m_readerGone = false;
    std::string m_path;
    std::string m_error;
};
