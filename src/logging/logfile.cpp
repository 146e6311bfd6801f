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
            return Result::Ready;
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
