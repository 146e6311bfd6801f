#include "win32serialport.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <iostream>
#include <utility>

#include "systemerror.h"
#include "unitline.h"
#include "widetext.h"

namespace {

// An operation on a port is a few bytes at line speed, done at once by a working driver; one
// that has not ended by then never will (a driver whose device was pulled out mid-read).
constexpr DWORD kOperationBoundMs = 1000;
// After its cancelling, an operation ends as soon as the driver has seen it.
constexpr DWORD kCancelBoundMs = 500;
// A device that has just come back refuses opens for a moment while its driver settles.
constexpr int kComebackTries = 8;
constexpr DWORD kComebackPauseMs = 200;

std::wstring devicePath(const std::string& name) {
    return L"\\\\.\\" + std::wstring(name.begin(), name.end());
}

// No device under the name: the adapter is out.
bool isAbsent(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The refusals of a device that is back but whose driver has not settled yet.
bool isComebackRefusal(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == kErrorNoSuchDevice;
}

}  // namespace

bool errorMeansGone(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
        case ERROR_IO_PENDING:     // an operation under way
        case ERROR_IO_INCOMPLETE:  // asked about before it has ended
        case ERROR_MORE_DATA:
        case ERROR_INVALID_PARAMETER:  // a setting the driver does not take; the device is there
        case ERROR_NOT_SUPPORTED:
            return false;
        default:
            return true;
    }
}

DCB rawLineState(const DCB& device) {
    // With a handshake left on by an earlier program the driver would own RTS or DTR and hold
    // the output back, and the reset pulse would not do what it says; with abort on error a
    // line error would fail every call until someone clears it.
    DCB dcb = device;
    dcb.DCBlength = sizeof dcb;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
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
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    return dcb;
}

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

Win32SerialPort::Operation::Operation(std::size_t size)
    : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)), buffer(size) {}

Win32SerialPort::Operation::~Operation() { CloseHandle(event); }

Win32SerialPort::Win32SerialPort(PortResolver resolve, CommCalls& calls)
    : m_calls(calls),
      m_reply(std::make_unique<Operation>(kReplyBytes)),
      m_transfer(std::make_unique<Operation>(0)),
      m_resolve(std::move(resolve)) {}

Win32SerialPort::~Win32SerialPort() { closeHandle(); }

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
    // Through std::cerr, which a console program may have set to write what its console shows.
    std::cerr << ("qm74: " + message + "\n") << std::flush;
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
    HANDLE handle = m_calls.open(devicePath(target.port).c_str());
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    // Reads wait for all the bytes they ask for: the pending reply read ends at its seventh
    // byte, and other reads ask only for what is queued. Writes wait until they are done.
    // Set on every open: another program may have left time-outs of its own.
    COMMTIMEOUTS timeouts{};
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!m_calls.getState(handle, &dcb) || !m_calls.setTimeouts(handle, &timeouts)) {
        const DWORD error = GetLastError();
        m_calls.close(handle);
        return error;
    }
    DCB raw = rawLineState(dcb);
    m_calls.setState(handle, &raw);
    m_handle = handle;
    m_gone = false;
    return ERROR_SUCCESS;
}

void Win32SerialPort::closeHandle() {
    if (m_handle == INVALID_HANDLE_VALUE) {
        return;
    }
    // Some drivers keep a port whose event wait or read is still pending when its handle
    // closes, and refuse the next open.
    m_calls.setMask(m_handle, 0);
    if (m_replyPending) {
        DWORD got = 0;
        finish(m_reply, true, got);
        m_replyPending = false;
    }
    m_calls.close(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_taken = 0;
    m_takenStart = 0;
    ResetEvent(m_reply->event);
}

void Win32SerialPort::close() {
    closeHandle();
    m_gone = false;
}

bool Win32SerialPort::isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

void Win32SerialPort::markGone() {
    closeHandle();
    m_gone = true;
    // A device lost a moment ago may refuse the first opens as one that was away does.
    m_settling = true;
}

void Win32SerialPort::noteError(DWORD error) {
    if (m_handle != INVALID_HANDLE_VALUE && errorMeansGone(error)) {
        markGone();
    }
}

DWORD Win32SerialPort::finish(std::unique_ptr<Operation>& operation, bool cancel, DWORD& done) {
    done = 0;
    OVERLAPPED* overlapped = &operation->overlapped;
    const bool overdue =
        !cancel && m_calls.wait(operation->event, kOperationBoundMs) != WAIT_OBJECT_0;
    if (cancel || overdue) {
        m_calls.cancel(m_handle, overlapped);
        // Waited for even when cancelled: the system owns the memory until it has ended.
        if (m_calls.wait(operation->event, kCancelBoundMs) != WAIT_OBJECT_0) {
            // Never to be reused or freed while the system may still write into it.
            static_cast<void>(operation.release());
            operation = std::make_unique<Operation>(kReplyBytes);
            return WAIT_TIMEOUT;
        }
    }
    if (overdue) {
        return WAIT_TIMEOUT;
    }
    if (!m_calls.result(m_handle, overlapped, &done)) {
        const DWORD error = GetLastError();
        // A read cancelled here may have taken some bytes: they still count.
        return cancel && error == ERROR_OPERATION_ABORTED ? ERROR_SUCCESS : error;
    }
    return ERROR_SUCCESS;
}

LineSettings Win32SerialPort::getState() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (m_handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    if (!m_calls.getState(m_handle, &dcb)) {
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
    if (!m_calls.getState(m_handle, &dcb)) {
        noteError(GetLastError());
        return;
    }
    dcb.BaudRate = settings.BaudRate;
    dcb.ByteSize = settings.ByteSize;
    dcb.Parity = settings.Parity;
    dcb.StopBits = settings.StopBits;
    if (!m_calls.setState(m_handle, &dcb)) {
        noteError(GetLastError());
    }
}

void Win32SerialPort::setupComm(std::size_t inQueue, std::size_t outQueue) {
    if (m_handle != INVALID_HANDLE_VALUE &&
        !m_calls.setupQueues(m_handle, static_cast<DWORD>(inQueue), static_cast<DWORD>(outQueue))) {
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
    } else if (!m_calls.purge(m_handle, PURGE_RXCLEAR | PURGE_RXABORT)) {
        noteError(GetLastError());
    }
}

DWORD Win32SerialPort::settleReplyRead() {
    if (!m_replyPending) {
        return ERROR_SUCCESS;
    }
    // A read that has ended (the usual case: its event woke the wait) needs no cancelling,
    // which would cost a call into the system for every sample.
    const bool ended = m_calls.wait(m_reply->event, 0) == WAIT_OBJECT_0;
    DWORD got = 0;
    const DWORD error = finish(m_reply, !ended, got);
    m_replyPending = false;
    // A cancelled read may have taken some bytes; they come first.
    m_taken += std::min<std::size_t>(got, kReplyBytes - m_taken);
    return error;
}

void Win32SerialPort::armReplyRead() {
    // A read pending, or ended with the event signalled: the wake is as it should be.
    if (m_handle == INVALID_HANDLE_VALUE || m_replyPending) {
        return;
    }
    if (m_taken >= kReplyBytes) {
        SetEvent(m_reply->event);
        return;
    }
    // The bytes still held move to the front; the read fills up to a whole reply behind them.
    // Starting, it resets the event; ending, it signals it.
    std::uint8_t* const held = m_reply->buffer.data();
    std::memmove(held, held + m_takenStart, m_taken);
    m_takenStart = 0;
    m_reply->overlapped = OVERLAPPED{};
    m_reply->overlapped.hEvent = m_reply->event;
    DWORD got = 0;
    if (m_calls.read(m_handle, held + m_taken, static_cast<DWORD>(kReplyBytes - m_taken), &got,
                     &m_reply->overlapped)) {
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
    if (!m_calls.clearError(m_handle, &errors, &status)) {
        noteError(GetLastError());
        return std::nullopt;
    }
    return m_taken + status.cbInQue;
}

std::optional<DWORD> Win32SerialPort::transfer(bool reading, void* buffer, DWORD count) {
    // The bytes go through the operation's own memory, which outlives an operation that
    // never ends. ReadFile and WriteFile reset the event themselves as they start.
    Operation& operation = *m_transfer;
    operation.buffer.assign(count, 0);
    if (!reading) {
        std::memcpy(operation.buffer.data(), buffer, count);
    }
    operation.overlapped = OVERLAPPED{};
    operation.overlapped.hEvent = operation.event;
    DWORD done = 0;
    const BOOL started =
        reading
            ? m_calls.read(m_handle, operation.buffer.data(), count, &done, &operation.overlapped)
            : m_calls.write(m_handle, operation.buffer.data(), count, &done, &operation.overlapped);
    DWORD error = started ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_IO_PENDING) {
        error = finish(m_transfer, false, done);
    }
    if (error != ERROR_SUCCESS) {
        noteError(error);
        return std::nullopt;
    }
    if (reading) {
        std::memcpy(buffer, m_transfer->buffer.data(), std::min<DWORD>(done, count));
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
    std::memcpy(buffer, m_reply->buffer.data() + m_takenStart, fromHeld);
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
    if (!m_calls.clearError(m_handle, &errors, &status)) {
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
        !m_calls.escape(m_handle, static_cast<DWORD>(function))) {
        noteError(GetLastError());
    }
}

WakeHandle Win32SerialPort::replyWake() {
    // The read behind the wake starts only when somebody is going to wait: a count, a read
    // or a purge in between then costs no cancelling and starting again.
    armReplyRead();
    return m_handle != INVALID_HANDLE_VALUE ? m_reply->event : kNoWake;
}

bool Win32SerialPort::hasGone() const { return m_gone; }

bool Win32SerialPort::reopen() {
    if (m_name.empty()) {
        return false;
    }
    const bool wasGone = m_gone;
    // Tried once a pass while an adapter is away: no message each time. A device seen again
    // after it was away is given a moment to settle; one that refused before (held by another
    // program) is not waited for again.
    PortTarget target;
    DWORD error = tryOpen(m_name, target);
    for (int i = 1; i < kComebackTries && m_settling && isComebackRefusal(error); ++i) {
        m_calls.pause(kComebackPauseMs);
        error = tryOpen(m_name, target);
    }
    m_gone = wasGone;
    if (error == ERROR_SUCCESS) {
        m_gone = false;
        return true;
    }
    m_settling = isAbsent(error);
    return false;
}
