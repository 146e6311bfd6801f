#include "termiosport.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "unitline.h"

namespace {

// The reply the program waits for is at least this long; poll() wakes only then.
constexpr cc_t kReplyMinimum = 7;

struct SpeedEntry {
    std::uint32_t bps;
    speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> speedCode(std::uint32_t bps) {
    for (const auto& entry : kSpeeds) {
        if (entry.bps == bps) {
            return entry.code;
        }
    }
    return std::nullopt;
}

std::uint32_t speedBps(speed_t code) {
    for (const auto& entry : kSpeeds) {
        if (entry.code == code) {
            return entry.bps;
        }
    }
    return 0;
}

// A USB adapter holds received bytes for up to its latency timer (16 ms is common) unless
// asked for low latency, which would cap the fastest interval near 60 samples a second.
// Ports without the setting (a pseudo-terminal) refuse the request, and that is fine.
// True when this call turned it on.
bool requestLowLatency(int fd) {
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
    }
    return false;
}

// The adapter is shared with other programs, which did not ask for the extra interrupts.
void dropLowLatency(int fd) {
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &serial);
    }
}

bool isGoneError(int error) {
    return error == EIO || error == ENODEV || error == ENXIO || error == EBADF;
}

// The group that owns the device the path leads to ("dialout" on Debian), or empty.
std::string deviceGroup(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    return groupName(st.st_gid);
}

// "cannot open COM1 (/home/u/COM1 -> /dev/ttyUSB0): "
std::string cannotOpen(const std::string& name, const std::filesystem::path& path,
                       const std::filesystem::path& target) {
    std::string where = path.string();
    if (!target.empty()) {
        where += " -> " + target.string();
    }
    return "cannot open " + name + " (" + where + "): ";
}

}  // namespace

std::string consoleRefusalMessage(const std::string& name, const std::filesystem::path& path,
                                  const std::filesystem::path& target) {
    return cannotOpen(name, path, target) + "it is the system console";
}

std::string openFailureMessage(const std::string& name, const std::filesystem::path& path,
                               const std::filesystem::path& target, int error,
                               const std::string& group) {
    if (path.empty()) {
        return name + ": not a port name (" + portNameRange() + ")";
    }
    std::string reason;
    switch (error) {
        case EWOULDBLOCK:
        case EBUSY:
            reason = "in use by another program";
            break;
        case ENOTTY:
            reason = "not a serial port";
            break;
        case EIO:
            reason = std::string(std::strerror(error)) + ", no serial port answers there";
            break;
        default:
            reason = std::strerror(error);
            break;
    }
    std::string message = cannotOpen(name, path, target) + reason;
    if (error == EACCES || error == EPERM) {
        // Joining root's own group is no advice to give: then only an administrator can help.
        if (group.empty() || group == "root") {
            message += "; only root may use the device: ask your administrator for access";
        } else {
            message += "; add yourself to the group " + group +
                       " that owns the device (sudo usermod -aG " + group +
                       " $USER) and log in again";
        }
    }
    return message;
}

LineSettings lineSettingsOf(const termios& tio) {
    LineSettings settings;
    settings.BaudRate = speedBps(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.ByteSize = 5;
            break;
        case CS6:
            settings.ByteSize = 6;
            break;
        case CS7:
            settings.ByteSize = 7;
            break;
        default:
            settings.ByteSize = 8;
            break;
    }
    if (tio.c_cflag & PARENB) {
        const bool odd = tio.c_cflag & PARODD;
        if (tio.c_cflag & CMSPAR) {
            settings.Parity = odd ? 3 : 4;  // mark, space
        } else {
            settings.Parity = odd ? 1 : 2;
        }
    }
    settings.StopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
    return settings;
}

void applyLineSettings(termios& tio, const LineSettings& settings) {
    if (const auto code = speedCode(settings.BaudRate)) {
        ::cfsetispeed(&tio, *code);
        ::cfsetospeed(&tio, *code);
    }
    if (settings.ByteSize >= 5 && settings.ByteSize <= 8) {
        static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        tio.c_cflag = (tio.c_cflag & ~tcflag_t(CSIZE)) | kSizes[settings.ByteSize - 5];
    }
    if (settings.Parity <= 4) {
        static constexpr tcflag_t kParities[] = {0, PARENB | PARODD, PARENB,
                                                 PARENB | PARODD | CMSPAR, PARENB | CMSPAR};
        tio.c_cflag =
            (tio.c_cflag & ~tcflag_t(PARENB | PARODD | CMSPAR)) | kParities[settings.Parity];
    }
    if (settings.StopBits <= 2) {
        tio.c_cflag =
            settings.StopBits == 0 ? tio.c_cflag & ~tcflag_t(CSTOPB) : tio.c_cflag | CSTOPB;
    }
}

void makeRaw(termios& tio) {
    // With flow control left on by an earlier program the driver would own RTS or hold the
    // output back, and the measuring lines and the reset pulse would not do what they say.
    tio.c_iflag &=
        ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CRTSCTS);
    // The unit drives no carrier: without CLOCAL a modem-status change would hang the
    // port up, and without CREAD nothing is received.
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = kReplyMinimum;
    tio.c_cc[VTIME] = 0;
}

TermiosPort::TermiosPort(std::filesystem::path folder, SystemRoots roots)
    : m_folder(std::move(folder)), m_roots(std::move(roots)) {}

TermiosPort::~TermiosPort() { closeFd(); }

bool TermiosPort::open(const std::string& name) {
    const std::string failure = tryOpen(name);
    if (failure.empty()) {
        return true;
    }
    // The window only says that the port cannot be opened; this says why.
    std::fprintf(stderr, "qm74: %s\n", failure.c_str());
    return false;
}

std::string TermiosPort::tryOpen(const std::string& name) {
    close();
    m_name = name;
    const auto path = portPath(name, m_folder, m_roots.dev);
    const auto targetOf = [&path] {
        std::error_code ec;
        const bool link = !path.empty() && std::filesystem::is_symlink(path, ec);
        return link ? std::filesystem::read_symlink(path, ec) : std::filesystem::path();
    };
    bool console = false;
    const int error = path.empty() ? ENOENT : openPath(path, console);
    if (console) {
        return consoleRefusalMessage(name, path, targetOf());
    }
    if (error == 0) {
        return {};
    }
    return openFailureMessage(name, path, targetOf(), error, deviceGroup(path));
}

int TermiosPort::openPath(const std::filesystem::path& path, bool& console) {
    // The node is taken first without opening the device (opening alone would raise DTR
    // on the console's line), checked, and then that very node is opened: a link changed
    // in between can never lead the open elsewhere.
    const int node = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (node < 0) {
        return errno;
    }
    struct stat st {};
    if (::fstat(node, &st) != 0) {
        const int error = errno;
        ::close(node);
        return error;
    }
    if (isSystemConsole(st, m_roots)) {
        ::close(node);
        console = true;
        return EPERM;
    }
    if (!isTerminalDevice(st, m_roots)) {
        ::close(node);
        return ENOTTY;
    }
    const std::string opened = "/proc/self/fd/" + std::to_string(node);
    const int fd = ::open(opened.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    ::close(node);
    if (fd < 0) {
        return openError;
    }
    auto refuse = [fd](int error) {
        ::close(fd);
        return error;
    };
    if (!::isatty(fd)) {
        return refuse(ENOTTY);
    }
    // TIOCEXCL does not stop root; the advisory lock does, between programs that ask.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return refuse(errno);
    }
    // A /dev/ttyS entry with no UART behind it opens, then fails every call with EIO.
    int lines = 0;
    if (::ioctl(fd, TIOCMGET, &lines) != 0 && errno == EIO) {
        return refuse(EIO);
    }
    ::ioctl(fd, TIOCEXCL);
    m_lowLatencySet = requestLowLatency(fd);

    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        makeRaw(tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    m_fd = fd;
    m_gone = false;
    return 0;
}

void TermiosPort::closeFd() {
    if (m_fd < 0) {
        return;
    }
    if (m_lowLatencySet) {
        dropLowLatency(m_fd);
        m_lowLatencySet = false;
    }
    // A pseudo-terminal outlives this descriptor, and with it the exclusive flag: clear
    // it so that the port can be opened again by an unprivileged user.
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
}

void TermiosPort::close() {
    closeFd();
    m_gone = false;
}

bool TermiosPort::isOpen() const { return m_fd >= 0; }

void TermiosPort::markGone() {
    closeFd();
    m_gone = true;
}

void TermiosPort::noteError(int error) {
    if (m_fd >= 0 && isGoneError(error)) {
        markGone();
    }
}

LineSettings TermiosPort::getState() {
    termios tio{};
    if (m_fd < 0) {
        return {};
    }
    if (::tcgetattr(m_fd, &tio) != 0) {
        noteError(errno);
        return {};
    }
    return lineSettingsOf(tio);
}

void TermiosPort::setState(const LineSettings& settings) {
    termios tio{};
    if (m_fd < 0) {
        return;
    }
    if (::tcgetattr(m_fd, &tio) != 0) {
        noteError(errno);
        return;
    }
    applyLineSettings(tio, settings);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        noteError(errno);
    }
}

// A terminal's queues are the driver's own; there is nothing to size.
void TermiosPort::setupComm(std::size_t, std::size_t) {}

void TermiosPort::purgeInput() {
    if (m_fd >= 0 && ::tcflush(m_fd, TCIFLUSH) != 0) {
        noteError(errno);
    }
}

std::optional<std::size_t> TermiosPort::queuedCount() {
    if (m_fd < 0) {
        return std::nullopt;
    }
    int count = 0;
    if (::ioctl(m_fd, FIONREAD, &count) != 0) {
        noteError(errno);
        return std::nullopt;
    }
    // A whole reply is read at once, so nobody waits on it: the hang-up check, one more
    // system call per sample, is needed only for the counts that lead to a wait.
    if (count >= static_cast<int>(kReplyMinimum)) {
        return static_cast<std::size_t>(count);
    }
    // A hung-up terminal polls readable for ever; close it so that no waiter spins on it.
    pollfd pfd{m_fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        markGone();
        return std::nullopt;
    }
    return static_cast<std::size_t>(count < 0 ? 0 : count);
}

std::size_t TermiosPort::read(std::uint8_t* buffer, std::size_t count) {
    if (m_fd < 0 || count == 0) {
        return 0;
    }
    const ssize_t got = ::read(m_fd, buffer, count);
    if (got > 0) {
        return static_cast<std::size_t>(got);
    }
    if (got < 0) {
        noteError(errno);
    } else {
        // A non-blocking terminal read gives 0 only once the line has been hung up.
        queuedCount();
    }
    return 0;
}

void TermiosPort::write(const std::uint8_t* data, std::size_t count) {
    if (m_fd < 0 || count == 0) {
        return;
    }
    if (::write(m_fd, data, count) < 0) {
        noteError(errno);
    }
}

void TermiosPort::escape(LineFunction function) {
    if (m_fd < 0) {
        return;
    }
    int bits = 0;
    unsigned long request = 0;
    switch (function) {
        case LineFunction::SetRts:
            request = TIOCMBIS;
            bits = TIOCM_RTS;
            break;
        case LineFunction::ClearRts:
            request = TIOCMBIC;
            bits = TIOCM_RTS;
            break;
        case LineFunction::SetDtr:
            request = TIOCMBIS;
            bits = TIOCM_DTR;
            break;
        case LineFunction::ClearDtr:
            request = TIOCMBIC;
            bits = TIOCM_DTR;
            break;
    }
    if (::ioctl(m_fd, request, &bits) != 0) {
        noteError(errno);
    }
}

int TermiosPort::replyWake() { return m_fd; }

bool TermiosPort::hasGone() const { return m_gone; }

bool TermiosPort::reopen() {
    if (m_name.empty()) {
        return false;
    }
    const bool wasGone = m_gone;
    // Tried once a pass while an adapter is away: no message each time.
    if (tryOpen(m_name).empty()) {
        return true;
    }
    m_gone = wasGone;
    return false;
}
