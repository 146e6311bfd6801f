/*
 * Passes each call on to Win32 and keeps no state, so handles, buffers and OVERLAPPED structures
 * stay the caller's. Since open() asks for overlapped access, a transfer is started by read() or
 * write(), waited for on its event with wait(), and its byte count fetched with result().
 */
#include "commcalls.h"

HANDLE CommCalls::open(const wchar_t* path) {
    // Exclusively (Windows allows one handle per port anyway) and overlapped, so that the
    // reply wait sleeps on an event.
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

BOOL CommCalls::close(HANDLE device) { return CloseHandle(device); }

BOOL CommCalls::getState(HANDLE device, DCB* dcb) { return GetCommState(device, dcb); }

BOOL CommCalls::setState(HANDLE device, DCB* dcb) { return SetCommState(device, dcb); }

BOOL CommCalls::setTimeouts(HANDLE device, COMMTIMEOUTS* timeouts) {
    return SetCommTimeouts(device, timeouts);
}

BOOL CommCalls::setMask(HANDLE device, DWORD mask) { return SetCommMask(device, mask); }

BOOL CommCalls::setupQueues(HANDLE device, DWORD inQueue, DWORD outQueue) {
    return SetupComm(device, inQueue, outQueue);
}

BOOL CommCalls::purge(HANDLE device, DWORD flags) { return PurgeComm(device, flags); }

BOOL CommCalls::clearError(HANDLE device, DWORD* errors, COMSTAT* status) {
    return ClearCommError(device, errors, status);
}

BOOL CommCalls::escape(HANDLE device, DWORD function) {
    return EscapeCommFunction(device, function);
}

BOOL CommCalls::read(HANDLE device, void* buffer, DWORD count, DWORD* done,
                     OVERLAPPED* overlapped) {
    // FALSE with ERROR_IO_PENDING means the read has started, not failed; buffer and OVERLAPPED
    // must then stay alive until it ends. The same holds for write().
    return ReadFile(device, buffer, count, done, overlapped);
}

BOOL CommCalls::write(HANDLE device, const void* data, DWORD count, DWORD* done,
                      OVERLAPPED* overlapped) {
    return WriteFile(device, data, count, done, overlapped);
}

BOOL CommCalls::cancel(HANDLE device, OVERLAPPED* overlapped) {
    // Only requests the cancellation: the operation may still be running, or may complete
    // normally, when this returns.
    return CancelIoEx(device, overlapped);
}

DWORD CommCalls::wait(HANDLE event, DWORD milliseconds) {
    return WaitForSingleObject(event, milliseconds);
}

BOOL CommCalls::result(HANDLE device, OVERLAPPED* overlapped, DWORD* done) {
    // The FALSE means no waiting: an operation still running gives FALSE with ERROR_IO_INCOMPLETE.
    return GetOverlappedResult(device, overlapped, done, FALSE);
}

void CommCalls::pause(DWORD milliseconds) { Sleep(milliseconds); }

CommCalls& systemCommCalls() {
    // Built at the first call and shared by all callers.
    static CommCalls calls;
    return calls;
}
