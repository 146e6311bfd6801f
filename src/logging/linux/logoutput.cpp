/*
 * Writes a log through one descriptor, either a file opened here or standard output. Opening or
 * switching closes the previous target first, and only a descriptor opened here is ever closed.
 * Failing calls keep the system's error text in m_error. Whether this run made the file is
 * remembered until close(), so removeIfMadeEmpty() has to run before it.
 */
#include "logoutput.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Reads errno, so it must directly follow the failed call. Returning false lets callers pass the
// failure on in one statement.
bool LogOutput::fail() {
    m_error = std::strerror(errno);
    return false;
}

void LogOutput::useStandardOutput() {
    close();
    m_handle = STDOUT_FILENO;
    m_own = false;
}

bool LogOutput::open(const std::string& path) {
    close();
    m_path = path;
    m_created = true;
    // O_EXCL succeeds only if this call makes the file, which is how m_created is known. O_APPEND
    // puts each write at the current end.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        // There already, or a link to a file still to be made: never taken away again.
        m_created = false;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        m_created = false;
        return fail();
    }
    m_handle = fd;
    m_own = true;
    return true;
}

LogOutput::Lock LogOutput::lock() {
    // Doesn't wait: a lock held elsewhere comes back as Busy and leaves m_error alone.
    if (::flock(m_handle, LOCK_EX | LOCK_NB) == 0) {
        return Lock::Held;
    }
    if (errno == EWOULDBLOCK) {
        return Lock::Busy;
    }
    fail();
    return Lock::Failed;
}

bool LogOutput::readAt(std::uint64_t offset, std::string& into) {
    // The caller sizes `into` to the bytes wanted. With 100 asked and 40 left it shrinks to 40; at
    // the end of the file it becomes empty, still a success.
    const ssize_t got = ::pread(m_handle, into.data(), into.size(), static_cast<off_t>(offset));
    if (got < 0) {
        return fail();
    }
    into.resize(static_cast<std::size_t>(got));
    return true;
}

std::optional<std::uint64_t> LogOutput::size() {
    struct stat st {};
    if (::fstat(m_handle, &st) != 0) {
        fail();
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool LogOutput::truncate(std::uint64_t size) {
    return ::ftruncate(m_handle, static_cast<off_t>(size)) == 0 || fail();
}

bool LogOutput::append(std::string_view text) {
    // A write may take only part of the text: after 4 of 10 bytes, the remaining 6 go out next.
    while (!text.empty()) {
        const ssize_t n = ::write(m_handle, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // EPIPE means the reading end of a pipe is closed; noted before fail() so callers can
            // tell it from other errors.
            m_readerGone = errno == EPIPE;
            return fail();
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void LogOutput::removeIfMadeEmpty() {
    if (m_own && m_created) {
        // Only the empty file this run made, still under its name.
        struct stat mine {};
        struct stat named {};
        if (::fstat(m_handle, &mine) == 0 && mine.st_size == 0 &&
            ::stat(m_path.c_str(), &named) == 0 && named.st_ino == mine.st_ino &&
            named.st_dev == mine.st_dev) {
            ::unlink(m_path.c_str());
        }
    }
}

// Resetting the fields makes a second call do nothing.
void LogOutput::close() {
    if (m_own && m_handle >= 0) {
        ::close(m_handle);
    }
    m_handle = -1;
    m_own = false;
    m_created = false;
}
