/*
 * Opening fills the shared state with a descriptor and one fstat snapshot; the kind and privacy
 * checks consult only that snapshot, and read() drains the descriptor, so open() must have
 * succeeded first. A failing system call stores its errno there for failure() to put into words.
 */
#include "openedfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

OpenedFile::~OpenedFile() {
    if (m_state.fd >= 0) {
        ::close(m_state.fd);
    }
}

bool OpenedFile::open(const std::string& path) {
    m_state.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // When fstat fails, the descriptor stays in the state and the destructor closes it.
    if (m_state.fd < 0 || ::fstat(m_state.fd, &m_state.info) != 0) {
        m_state.error = errno;
        return false;
    }
    // Non-blocking only for the open; a pipe's writer may take its time.
    const int flags = ::fcntl(m_state.fd, F_GETFL);
    // Left set, the flag would make read() on an empty pipe with a live writer fail with EAGAIN,
    // which counts as an error there.
    if (flags < 0 || ::fcntl(m_state.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        m_state.error = errno;
        return false;
    }
    return true;
}

bool OpenedFile::isRegularFile() const { return S_ISREG(m_state.info.st_mode); }

bool OpenedFile::isFileOrPipe() const {
    return S_ISREG(m_state.info.st_mode) || S_ISFIFO(m_state.info.st_mode);
}

std::string OpenedFile::privacyProblem(const std::string&) const {
    if (m_state.info.st_uid != ::geteuid()) {
        return "another user owns it; keep your password in a file of your own";
    }
    if ((m_state.info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        return "group or others may read it; chmod 600 it first";
    }
    return {};
}

bool OpenedFile::read(std::string& content, std::size_t limit) {
    content.clear();
    std::array<char, 4096> buffer{};
    while (content.size() < limit) {
        const ssize_t got = ::read(m_state.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            m_state.error = errno;
            return false;
        }
        if (got == 0) {
            break;
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    // Whole blocks are appended, so the last may overshoot: with a limit of 5000, two full reads
    // give 8192 bytes, cut here to 5000.
    if (content.size() > limit) {
        content.resize(limit);
    }
    return true;
}

std::string OpenedFile::failure() const { return std::strerror(m_state.error); }
