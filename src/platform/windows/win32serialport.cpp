#include "win32serialport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <utility>

#include "systemerror.h"
#include "unitline.h"
#include "widetext.h"

namespace {

std::wstring devicePath(const std::string& name) {
    return L"\\\\.\\" + std::wstring(name.begin(), name.end());
}

// The errors with which a driver answers once its device has gone (a USB adapter pulled
// out): from then on every call fails, so the port is closed and tried again later.
bool isGoneError(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_INVALID_HANDLE:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_OPERATION_ABORTED:
            return true;
        default:
            return false;
    }
}

// Raw bytes both ways and no flow control of either kind, as the unit has none: with a
// handshake left on by an earlier program the driver would own RTS or DTR and hold the
// output back, and the reset pulse would not do what it says. An error must not stop the
// port until someone clears it.
void makeRaw(DCB& dcb) {
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
    }
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
}

}  // namespace

std::string openFailureMessage(const std::string& name, const std::wstring& path, DWORD error) {
    if (path.empty()) {
        return name + ": not a port name (" + portNameRange() + ")";
    }
    std::string message =
        "cannot open " + name + " (" + fromWide(path) + "): " + systemReason(error);
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        message += " Another program may be using the port.";
    }
    return message;
}

Win32SerialPort::Win32SerialPort(PortResolver resolve)
    : m_replyEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_transferEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_resolve(std::move(resolve)) {}

Win32SerialPort::~Win32SerialPort() {
    closeHandle();
    CloseHandle(m_replyEvent);
    CloseHandle(m_transferEvent);
}

bool Win32SerialPort::open(const std::string& name) {
    PortTarget target;
    const DWORD error = tryOpen(name, target);
    if (error == ERROR_SUCCESS) {
        return true;
    }
    // The window only says that the port cannot be opened; this says why.
    const std::string message =
        !target.problem.empty()
            ? name + ": " + target.problem
            : openFailureMessage(
                  name, target.port.empty() ? std::wstring() : devicePath(target.port), error);
    std::fprintf(stderr, "qm74: %s\n", message.c_str());
    std::fflush(stderr);
    return false;
}

DWORD Win32SerialPort::tryOpen(const std::string& name, PortTarget& target) {
    close();
    m_name = name;
    target = PortTarget{};
    // A resolver knows its own names; without one only a button's name opens.
    if (!m_resolve && !isPortName(name)) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Asked at every open, so that a change of where the button leads takes effect at the
    // next one.
    target = m_resolve ? m_resolve(name) : PortTarget{name, {}};
    if (target.port.empty() || !target.problem.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    HANDLE handle = CreateFileW(devicePath(target.port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    // Reads wait for all the bytes they ask for: the pending reply read ends at its seventh
    // byte, and other reads ask only for what is queued. Writes wait until they are done.
    COMMTIMEOUTS timeouts{};
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb) || !SetCommTimeouts(handle, &timeouts)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return error;
    }
    makeRaw(dcb);
    SetCommState(handle, &dcb);
    m_handle = handle;
    m_gone = false;
    return ERROR_SUCCESS;
}

void Win32SerialPort::closeHandle() {
    if (m_handle == INVALID_HANDLE_VALUE) {
        return;
    }
    settleReplyRead();
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_taken = 0;
    m_takenStart = 0;
    ResetEvent(m_replyEvent);
}

void Win32SerialPort::close() {
    closeHandle();
    m_gone = false;
}

bool Win32SerialPort::isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

void Win32SerialPort::noteError(DWORD error) {
    if (m_handle != INVALID_HANDLE_VALUE && isGoneError(error)) {
        closeHandle();
        m_gone = true;
    }
}

LineSettings Win32SerialPort::getState() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (m_handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    if (!GetCommState(m_handle, &dcb)) {
        noteError(GetLastError());
        return {};
    }
    return LineSettings{static_cast<std::uint32_t>(dcb.BaudRate), dcb.ByteSize, dcb.Parity,
                        dcb.StopBits};
}

void Win32SerialPort::setState(const LineSettings& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (m_handle == INVALID_HANDLE_VALUE) {
        return;
    }
    if (!GetCommState(m_handle, &dcb)) {
        noteError(GetLastError());
        return;
    }
    dcb.BaudRate = settings.BaudRate;
    dcb.ByteSize = settings.ByteSize;
    dcb.Parity = settings.Parity;
    dcb.StopBits = settings.StopBits;
    if (!SetCommState(m_handle, &dcb)) {
        noteError(GetLastError());
    }
}

void Win32SerialPort::setupComm(std::size_t inQueue, std::size_t outQueue) {
    if (m_handle != INVALID_HANDLE_VALUE &&
        !SetupComm(m_handle, static_cast<DWORD>(inQueue), static_cast<DWORD>(outQueue))) {
        noteError(GetLastError());
    }
}

void Win32SerialPort::purgeInput() {
    if (m_handle == INVALID_HANDLE_VALUE) {
        return;
    }
    const DWORD error = settleReplyRead();
    m_taken = 0;
    m_takenStart = 0;
    if (error != ERROR_SUCCESS) {
        noteError(error);
    } else if (!PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_RXABORT)) {
        noteError(GetLastError());
    }
}

DWORD Win32SerialPort::settleReplyRead() {
    if (!m_replyPending) {
        return ERROR_SUCCESS;
    }
    // A read that has ended (the usual case: its event woke the wait) needs no cancelling,
    // which would cost a call into the system for every sample.
    if (!HasOverlappedIoCompleted(&m_replyRead)) {
        CancelIoEx(m_handle, &m_replyRead);
    }
    // Waited for even when cancelled: the system owns the buffer until the read has ended.
    DWORD got = 0;
    const bool ok = GetOverlappedResult(m_handle, &m_replyRead, &got, TRUE);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    m_replyPending = false;
    // A cancelled read may have taken some bytes; they come first.
    m_taken += std::min<std::size_t>(got, kReplyBytes - m_taken);
    return error == ERROR_OPERATION_ABORTED ? ERROR_SUCCESS : error;
}

void Win32SerialPort::armReplyRead() {
    // A read pending, or ended with the event signalled: the wake is as it should be.
    if (m_handle == INVALID_HANDLE_VALUE || m_replyPending) {
        return;
    }
    if (m_taken >= kReplyBytes) {
        SetEvent(m_replyEvent);
        return;
    }
    // The bytes still held move to the front; the read fills up to a whole reply behind them.
    // Starting, it resets the event; ending, it signals it.
    std::memmove(m_replyBuffer.data(), m_replyBuffer.data() + m_takenStart, m_taken);
    m_takenStart = 0;
    m_replyRead = OVERLAPPED{};
    m_replyRead.hEvent = m_replyEvent;
    DWORD got = 0;
    if (ReadFile(m_handle, m_replyBuffer.data() + m_taken,
                 static_cast<DWORD>(kReplyBytes - m_taken), &got, &m_replyRead)) {
        m_taken += got;
    } else if (const DWORD error = GetLastError(); error == ERROR_IO_PENDING) {
        m_replyPending = true;
    } else {
        noteError(error);
    }
}

std::optional<std::size_t> Win32SerialPort::queuedCount() {
    if (m_handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // The bytes a pending read has taken show only once it has ended: it is ended (and
    // started anew) to count them.
    if (const DWORD error = settleReplyRead(); error != ERROR_SUCCESS) {
        noteError(error);
        return std::nullopt;
    }
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(m_handle, &errors, &status)) {
        noteError(GetLastError());
        return std::nullopt;
    }
    return m_taken + status.cbInQue;
}

std::optional<DWORD> Win32SerialPort::transfer(bool reading, void* buffer, DWORD count) {
    // ReadFile and WriteFile reset the event themselves as they start.
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_transferEvent;
    DWORD done = 0;
    bool ok = reading ? ReadFile(m_handle, buffer, count, &done, &overlapped)
                      : WriteFile(m_handle, buffer, count, &done, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(m_handle, &overlapped, &done, TRUE);
    }
    if (!ok) {
        noteError(GetLastError());
        return std::nullopt;
    }
    return done;
}

std::size_t Win32SerialPort::read(std::uint8_t* buffer, std::size_t count) {
    if (m_handle == INVALID_HANDLE_VALUE || count == 0) {
        return 0;
    }
    // The bytes come in the order they arrived: first those the reply read took.
    if (const DWORD error = settleReplyRead(); error != ERROR_SUCCESS) {
        noteError(error);
        return 0;
    }
    const std::size_t fromHeld = std::min(count, m_taken);
    std::memcpy(buffer, m_replyBuffer.data() + m_takenStart, fromHeld);
    m_takenStart += fromHeld;
    m_taken -= fromHeld;
    if (m_taken == 0) {
        m_takenStart = 0;
    }
    std::size_t total = fromHeld;
    if (total == count || m_handle == INVALID_HANDLE_VALUE) {
        return total;
    }
    // Only what is queued, so that the read ends at once.
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(m_handle, &errors, &status)) {
        noteError(GetLastError());
        return total;
    }
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(count - total, status.cbInQue));
    if (wanted > 0) {
        total += transfer(true, buffer + total, wanted).value_or(0);
    }
    return total;
}

void Win32SerialPort::write(const std::uint8_t* data, std::size_t count) {
    if (m_handle != INVALID_HANDLE_VALUE && count > 0) {
        transfer(false, const_cast<std::uint8_t*>(data), static_cast<DWORD>(count));
    }
}

void Win32SerialPort::escape(LineFunction function) {
    // The functions carry EscapeCommFunction's own codes (SETRTS = 3 ... CLRDTR = 6).
    if (m_handle != INVALID_HANDLE_VALUE &&
        !EscapeCommFunction(m_handle, static_cast<DWORD>(function))) {
        noteError(GetLastError());
    }
}

WakeHandle Win32SerialPort::replyWake() {
    // The read behind the wake starts only when somebody is going to wait: a count, a read
    // or a purge in between then costs no cancelling and starting again.
    armReplyRead();
    return m_handle != INVALID_HANDLE_VALUE ? m_replyEvent : kNoWake;
}

bool Win32SerialPort::hasGone() const { return m_gone; }

bool Win32SerialPort::reopen() {
    if (m_name.empty()) {
        return false;
    }
    const bool wasGone = m_gone;
    // Tried once a pass while an adapter is away: no message each time.
    PortTarget target;
    if (tryOpen(m_name, target) == ERROR_SUCCESS) {
        return true;
    }
    m_gone = wasGone;
    return false;
}
