#include "simunit.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <numbers>
#include <random>
#include <stdexcept>
#include <system_error>

#include "ptypair.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Where the links point while the unit is away: nowhere, like an unplugged adapter's
// stable name.
const char* const kAwayTarget = "/dev/pts/qm74-sim-away";

// A link may be replaced when it is missing or points at a pseudo-terminal, such as one
// left behind by an earlier simulator; anything else may be the user's real device.
bool mayReplace(const fs::path& link) {
    std::error_code ec;
    const auto status = fs::symlink_status(link, ec);
    if (status.type() == fs::file_type::not_found) {
        return true;
    }
    if (status.type() != fs::file_type::symlink) {
        return false;
    }
    return fs::read_symlink(link, ec).string().rfind("/dev/pts/", 0) == 0;
}

// poll()'s time-out, rounded up so that a wait never ends before its moment.
int pollTimeout(Clock::duration d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1000000));
}

}  // namespace

std::array<std::uint8_t, 6> SimUnit::frame(std::uint32_t index) {
    const double phase = 2.0 * std::numbers::pi * (index % 100) / 100.0;
    const auto ch1 = static_cast<std::uint16_t>(std::lround(300.0 + 300.0 * std::sin(phase)));
    const std::uint32_t t = index % 120;
    const auto ch2 = static_cast<std::uint16_t>(t < 60 ? t * 10 : (120 - t) * 10);
    const auto levels = static_cast<std::uint8_t>((index / 8) & 0x0F);
    return {0x55,
            static_cast<std::uint8_t>(ch1 >> 8),
            static_cast<std::uint8_t>(ch1 & 0xFF),
            static_cast<std::uint8_t>(ch2 >> 8),
            static_cast<std::uint8_t>(ch2 & 0xFF),
            levels};
}

std::vector<std::uint8_t> SimUnit::reply(const SimOptions& options, std::uint32_t index) {
    if (options.silent || options.noise) {
        return {};
    }
    const auto f = frame(index);
    if (options.shortReply) {
        return {f.begin(), f.end()};
    }
    std::vector<std::uint8_t> bytes(options.lead, kLeadByte);
    bytes.insert(bytes.end(), f.begin(), f.end());
    bytes.insert(bytes.end(), options.trail, kTrailByte);
    return bytes;
}

SimUnit::SimUnit(SimOptions options) : m_options(std::move(options)), m_epoch(Clock::now()) {}

SimUnit::~SimUnit() { stop(); }

void SimUnit::openTerminal() {
    const PtyPair pty = openPtyPair();
    // Raw from the start, so that nothing sent before the program opens the port is
    // echoed back as a request.
    termios tio{};
    if (::tcgetattr(pty.slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(pty.slave, TCSANOW, &tio);
    }
    m_master = pty.master;
    m_slave = pty.slave;
    m_linkTarget = pty.slavePath;
    // Every open and close of the device by a program shows here; the unit's own
    // descriptor was opened before, and the links that lead programs to it come after.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 && ::inotify_add_watch(m_watch, pty.slavePath.c_str(),
                                            IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        ::close(m_watch);
        m_watch = -1;
    }
    m_opens = 0;
    m_targets.push_back(pty.slavePath);
    std::lock_guard lock(m_mutex);
    m_slavePath = pty.slavePath;
    m_changed.notify_all();
}

void SimUnit::closeTerminal() {
    if (m_watch >= 0) {
        ::close(m_watch);
        m_watch = -1;
    }
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    std::lock_guard lock(m_mutex);
    m_slavePath.clear();
    m_changed.notify_all();
}

void SimUnit::linkAll() {
    // Told before any link leads there, so that a watcher knows every link of the unit.
    if (m_options.announceFd >= 0) {
        const std::string line = m_linkTarget + "\n";
        [[maybe_unused]] const ssize_t n = ::write(m_options.announceFd, line.data(), line.size());
    }
    for (const auto& name : m_options.names) {
        const fs::path link = m_options.folder / name;
        if (name.empty() || name.find('/') != std::string::npos) {
            throw std::runtime_error("not a port name: '" + name + "'");
        }
        if (!mayReplace(link)) {
            throw std::runtime_error(link.string() +
                                     " exists and is not a link to a pseudo-terminal; "
                                     "remove it or choose other ports");
        }
        // Made beside and renamed over, so that the name never goes missing.
        const fs::path temporary =
            m_options.folder / ("." + name + ".qm74-sim." + std::to_string(::getpid()));
        std::error_code ec;
        fs::remove(temporary, ec);
        fs::create_symlink(m_linkTarget, temporary);
        fs::rename(temporary, link);
        // And which link file it made: a link made later by someone else to a terminal
        // that got the same number is not the unit's.
        struct stat made {};
        if (m_options.announceFd >= 0 && ::lstat(link.c_str(), &made) == 0) {
            const std::string line =
                std::string(1, kMadeLinkMark) + name + ' ' + std::to_string(made.st_ino) + '\n';
            [[maybe_unused]] const ssize_t n =
                ::write(m_options.announceFd, line.data(), line.size());
        }
        if (std::find(m_links.begin(), m_links.end(), link) == m_links.end()) {
            m_links.push_back(link);
        }
    }
}

void SimUnit::fail(const std::string& reason) {
    closeTerminal();
    unlinkAll();
    logLine("# ended: " + reason);
    {
        std::lock_guard lock(m_mutex);
        m_failure = reason;
        m_changed.notify_all();
    }
    if (m_options.onFailure) {
        m_options.onFailure();
    }
}

void SimUnit::unlinkAll() {
    for (const auto& link : m_links) {
        std::error_code ec;
        const auto target = fs::read_symlink(link, ec).string();
        if (!ec && std::find(m_targets.begin(), m_targets.end(), target) != m_targets.end()) {
            fs::remove(link, ec);
        }
    }
    m_links.clear();
    m_targets.clear();
    // The watcher need not act for these any more: a link made from now on to a terminal
    // that gets the same number is someone else's.
    if (m_options.announceFd >= 0) {
        const char line[] = {kLinksRemovedMark, '\n'};
        [[maybe_unused]] const ssize_t n = ::write(m_options.announceFd, line, sizeof line);
    }
}

void SimUnit::noteOpensAndCloses() {
    alignas(inotify_event) char buffer[4096];
    bool closed = false;
    for (;;) {
        const ssize_t got = ::read(m_watch, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN) {
                ++m_opens;
            }
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                m_opens = m_opens > 0 ? m_opens - 1 : 0;
                closed = true;
            }
            if (event->mask & IN_Q_OVERFLOW) {
                // Opens were missed: counted as none, the mark is cleared at the next close.
                m_opens = 0;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // The program that marked the port for its exclusive use has closed it, or the system
    // closed it for a killed one: the mark would keep every ordinary user out.
    int exclusive = 0;
    if (closed && m_opens == 0 && ::ioctl(m_slave, TIOCGEXCL, &exclusive) == 0 && exclusive != 0 &&
        ::ioctl(m_slave, TIOCNXCL) == 0) {
        logLine("# cleared the exclusive mark left on " + m_linkTarget);
    }
}

void SimUnit::logLine(const std::string& text) {
    if (m_options.log == nullptr) {
        return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - m_epoch).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.6f ", seconds);
    std::lock_guard lock(m_logMutex);
    *m_options.log << stamp << text << '\n' << std::flush;
}

void SimUnit::start() {
    if (m_thread.joinable()) {
        return;
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    try {
        openTerminal();
        linkAll();
    } catch (...) {
        closeTerminal();
        unlinkAll();
        ::close(m_wake);
        m_wake = -1;
        throw;
    }
    std::string names;
    for (const auto& link : m_links) {
        names += " " + link.string();
    }
    logLine("# " + m_linkTarget + " linked as" + names);
    m_thread = std::thread([this] { run(); });
}

void SimUnit::stop() {
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    closeTerminal();
    unlinkAll();
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
}

void SimUnit::run() {
    std::deque<Pending> out;
    Clock::time_point lineFree = Clock::now();
    std::mt19937 random(m_options.seed);
    std::uint32_t index = 0;
    bool vanished = false;
    // Clock::time_point::max() while no return is due.
    Clock::time_point returnAt = Clock::time_point::max();

    for (;;) {
        const auto now = Clock::now();
        pollfd fds[3] = {{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}, {m_watch, POLLIN, 0}};
        int timeout = -1;

        if (m_master < 0) {
            // Away: only the return and stop() can wake us.
            if (returnAt != Clock::time_point::max() && now >= returnAt) {
                try {
                    openTerminal();
                    linkAll();
                    returnAt = Clock::time_point::max();
                    lineFree = Clock::now();
                    logLine("# back as " + m_linkTarget);
                } catch (const std::exception& error) {
                    fail(std::string("cannot come back: ") + error.what());
                    return;
                }
                continue;
            }
            fds[0].fd = -1;
            if (returnAt != Clock::time_point::max()) {
                timeout = pollTimeout(returnAt - now);
            }
        } else {
            if (m_options.noise && out.empty()) {
                for (int i = 0; i < 256; ++i) {
                    out.push_back({now, static_cast<std::uint8_t>(random() & 0xFF)});
                }
            }
            if (!out.empty()) {
                const auto left = out.front().due - now;
                if (left <= Clock::duration::zero()) {
                    fds[0].events |= POLLOUT;
                } else if (left < std::chrono::milliseconds(1)) {
                    // Finer than poll() can wait: the byte times of the line rate.
                    std::this_thread::sleep_until(out.front().due);
                    continue;
                } else {
                    timeout = static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
                }
            }
        }

        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
            logLine(std::string("# poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[1].revents & POLLIN) {
            return;
        }
        if (m_master < 0) {
            continue;
        }
        if (fds[2].revents & POLLIN) {
            noteOpensAndCloses();
        }

        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[256];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i) {
                const auto arrived = Clock::now();
                {
                    std::lock_guard lock(m_mutex);
                    m_requests.push_back({buffer[i], arrived});
                    if (m_requests.size() > m_options.keptRequests) {
                        m_requests.pop_front();
                    }
                    ++m_requestCount;
                    m_changed.notify_all();
                }
                char text[48];
                std::snprintf(text, sizeof text, "request %u (0x%02x)", buffer[i], buffer[i]);
                logLine(text);

                const std::uint32_t current = index++;
                if (m_options.vanishAfter != 0 && current >= m_options.vanishAfter && !vanished) {
                    vanished = true;
                    out.clear();
                    closeTerminal();
                    // The freed pseudo-terminal number may soon belong to somebody
                    // else; the program must not find that one instead.
                    m_linkTarget = kAwayTarget;
                    m_targets.push_back(m_linkTarget);
                    try {
                        linkAll();
                    } catch (const std::exception& error) {
                        fail(std::string("cannot go away: ") + error.what());
                        return;
                    }
                    if (m_options.returnAfter) {
                        returnAt = Clock::now() + *m_options.returnAfter;
                    }
                    logLine("# gone away");
                    break;
                }
                const auto bytes = reply(m_options, current);
                const auto begin = std::max(arrived + m_options.delay, lineFree);
                const auto count = static_cast<std::int64_t>(bytes.size());
                for (std::int64_t k = 0; k < count; ++k) {
                    const auto due = m_options.lineRate ? begin + (k + 1) * kByteTime : begin;
                    out.push_back({due, bytes[static_cast<std::size_t>(k)]});
                }
                lineFree = m_options.lineRate ? begin + count * kByteTime : begin;
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // No slave open at all; cannot happen while we hold one, but never spin on it.
            pollfd wake{m_wake, POLLIN, 0};
            ::poll(&wake, 1, 20);
        }
        if (m_master < 0) {
            continue;
        }

        std::uint8_t chunk[256];
        std::size_t n = 0;
        const auto writeTime = Clock::now();
        for (const auto& pending : out) {
            if (pending.due > writeTime || n == sizeof chunk) {
                break;
            }
            chunk[n++] = pending.byte;
        }
        if (n > 0) {
            const ssize_t written = ::write(m_master, chunk, n);
            if (written > 0) {
                out.erase(out.begin(), out.begin() + written);
            } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                out.clear();
            }
        }
    }
}

std::string SimUnit::slavePath() const {
    std::lock_guard lock(m_mutex);
    return m_slavePath;
}

std::vector<RequestRecord> SimUnit::requests() const {
    std::lock_guard lock(m_mutex);
    return {m_requests.begin(), m_requests.end()};
}

std::size_t SimUnit::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requestCount;
}

std::string SimUnit::failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

bool SimUnit::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requestCount >= count; });
}

bool SimUnit::waitForPresence(bool present, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_slavePath.empty() != present; });
}
