/*
 * Plays the device at the far end of a serial line: the test writes and reads the master, while
 * the program opens the slave by its path or a link. The object owns both descriptors; hangUp()
 * sets them to -1, and the sending and receiving functions then do nothing. TempFolder stands
 * apart: it makes a uniquely named folder and removes it with its contents.
 */
#include "pseudoterminal.h"

#include "ptypair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

PseudoTerminal::PseudoTerminal() {
    const PtyPair pty = openPtyPair();
    m_master = pty.master;
    // Kept open so that the master does not see a hang-up whenever the program closes its end.
    m_slave = pty.slave;
    m_slavePath = pty.slavePath;
}

PseudoTerminal::~PseudoTerminal() {
    hangUp();
    for (const auto& link : m_links) {
        std::error_code ec;
        // Removes a link only if it still leads here, since another terminal may have taken over
        // the name. The error code keeps a missing link from throwing in the destructor.
        if (std::filesystem::read_symlink(link, ec) == m_slavePath) {
            std::filesystem::remove(link, ec);
        }
    }
}

std::filesystem::path PseudoTerminal::linkAs(const std::filesystem::path& folder,
                                             const std::string& name) {
    const auto link = folder / name;
    // An existing link is replaced, as when another device appears under the same name; a missing
    // one is no error.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(m_slavePath, link);
    m_links.push_back(link);
    return link;
}

void PseudoTerminal::send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && m_master >= 0) {
        // May take only part of the bytes; `done` marks where the next write goes on.
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The buffer is full: waits up to 100 ms for room, then tries again for as long as it
            // takes.
            pollfd pfd{m_master, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            throw std::system_error(errno, std::generic_category(), "write to pseudo-terminal");
        }
    }
}

std::vector<std::uint8_t> PseudoTerminal::receive(std::size_t count,
                                                  std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count && m_master >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd pfd{m_master, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            // Back to the deadline check, which ends the loop after a time-out and carries on
            // after an interruption.
            continue;
        }
        std::uint8_t buffer[256];
        // Never reads past `count`, so further bytes stay for the next call: 300 bytes take at
        // least two reads, of up to 256 and then the rest.
        const std::size_t want = std::min(count - bytes.size(), sizeof buffer);
        const ssize_t n = ::read(m_master, buffer, want);
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    return bytes;
}

std::vector<std::uint8_t> PseudoTerminal::receiveAvailable() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[256];
    ssize_t n;
    // Ends at the first read that brings nothing, which relies on a non-blocking master.
    while (m_master >= 0 && (n = ::read(m_master, buffer, sizeof buffer)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// May be called repeatedly; the destructor calls it again and finds -1.
void PseudoTerminal::hangUp() {
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm74-test-XXXXXX").string();
    // Replaces the X's in place, so `pattern` holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "temporary folder");
    }
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}
