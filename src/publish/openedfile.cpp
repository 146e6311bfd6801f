/*
 * Opens a path read-only, judges its kind from the fstat taken at that moment, and reads it into a
 * string up to a limit; the check and the read rely on an open() that succeeded.
 */
#include "openedfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

OpenedFile::~OpenedFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool OpenedFile::open(const std::string& path) {
    // O_NOCTTY keeps a terminal named by the path from becoming the controlling one.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        return false;
    }
    if (::fstat(m_fd, &m_info) != 0) {
        return false;
    }
    // Non-blocking only for the open; a pipe's writer may take its time.
    const int flags = ::fcntl(m_fd, F_GETFL);
    return flags >= 0 && ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool OpenedFile::isFileOrPipe() const {
    return S_ISREG(m_info.st_mode) || S_ISFIFO(m_info.st_mode);
}

bool OpenedFile::read(std::string& content, std::size_t limit) {
    content.clear();
    std::array<char, 4096> buffer{};
    while (content.size() < limit) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    // The limit is tested only between blocks: with a limit of 100, a 300-byte file arrives in one
    // read and is cut here.
    if (content.size() > limit) {
        content.resize(limit);
    }
    return true;
}
