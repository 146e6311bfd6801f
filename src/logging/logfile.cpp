#include "logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

LogStart classifyLogStart(std::string_view start) {
    if (start.empty()) {
        return LogStart::Empty;
    }
    const bool header = start.size() > kCsvHeader.size() &&
                        start.substr(0, kCsvHeader.size()) == kCsvHeader &&
                        start[kCsvHeader.size()] == '\n';
    return header ? LogStart::Log : LogStart::Foreign;
}

std::uint64_t nextSampleAfter(std::string_view tail) {
    // From the last line back: the first that begins with a sample number and a comma is
    // the last row, whole or cut short; a line cut before its first comma is passed over.
    while (!tail.empty()) {
        while (!tail.empty() && tail.back() == '\n') {
            tail.remove_suffix(1);
        }
        const std::size_t lineStart = tail.rfind('\n');
        const std::size_t begin = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        const std::string_view line = tail.substr(begin);
        std::uint64_t sample = 0;
        std::size_t digits = 0;
        while (digits < line.size() && digits < 19 && line[digits] >= '0' && line[digits] <= '9') {
            sample = sample * 10 + static_cast<std::uint64_t>(line[digits] - '0');
            ++digits;
        }
        if (digits > 0 && digits < line.size() && line[digits] == ',') {
            return sample + 1;
        }
        if (digits == 0) {
            return 0;  // the header: no row yet
        }
        tail = tail.substr(0, begin);
    }
    return 0;
}

LogFile::~LogFile() { close(); }

LogFile::Result LogFile::useStandardOutput() {
    close();
    m_fd = STDOUT_FILENO;
    m_own = false;
    std::string header(kCsvHeader);
    header += '\n';
    return writeAll(header) ? Result::Ready : Result::Failed;
}

LogFile::Result LogFile::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_error = std::strerror(errno);
        return Result::Failed;
    }
    m_fd = fd;
    m_own = true;
    std::string start(kCsvHeader.size() + 1, '\0');
    const ssize_t got = ::pread(fd, start.data(), start.size(), 0);
    if (got < 0) {
        m_error = std::strerror(errno);
        close();
        return Result::Failed;
    }
    start.resize(static_cast<std::size_t>(got));
    switch (classifyLogStart(start)) {
        case LogStart::Log:
            return continueLog() ? Result::Ready : Result::Failed;
        case LogStart::Foreign:
            close();
            return Result::Foreign;
        case LogStart::Empty:
            break;
    }
    std::string header(kCsvHeader);
    header += '\n';
    return writeAll(header) ? Result::Ready : Result::Failed;
}

bool LogFile::continueLog() {
    // The last lines are enough to find the last row's number.
    constexpr off_t kTail = 512;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    std::string tail(static_cast<std::size_t>(st.st_size - from), '\0');
    const ssize_t got = ::pread(m_fd, tail.data(), tail.size(), from);
    if (got < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    tail.resize(static_cast<std::size_t>(got));
    m_nextSample = nextSampleAfter(tail);
    // A row cut short by a kill is ended, so that the next one starts on a line of its own.
    return tail.empty() || tail.back() == '\n' || writeAll("\n");
}

bool LogFile::writeRow(const SampleRow& row) {
    m_row.clear();
    appendCsvRow(m_row, row);
    return writeAll(m_row);
}

bool LogFile::writeAll(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(m_fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_error = std::strerror(errno);
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void LogFile::close() {
    if (m_own && m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_own = false;
}
