#pragma once

#include <windows.h>

// The system calls the serial port makes on its device, one virtual each with its Win32
// namesake's arguments and result (a failure's reason left for GetLastError), so that a
// port can be built over a device whose calls fail as a driver's do. The defaults call the
// system.
class CommCalls {
  public:
    virtual ~CommCalls() = default;

    virtual HANDLE open(const wchar_t* path);
    virtual BOOL close(HANDLE device);
    virtual BOOL getState(HANDLE device, DCB* dcb);
    virtual BOOL setState(HANDLE device, DCB* dcb);
    virtual BOOL setTimeouts(HANDLE device, COMMTIMEOUTS* timeouts);
    virtual BOOL setMask(HANDLE device, DWORD mask);
    virtual BOOL setupQueues(HANDLE device, DWORD inQueue, DWORD outQueue);
    virtual BOOL purge(HANDLE device, DWORD flags);
    virtual BOOL clearError(HANDLE device, DWORD* errors, COMSTAT* status);
    virtual BOOL escape(HANDLE device, DWORD function);
    virtual BOOL read(HANDLE device, void* buffer, DWORD count, DWORD* done,
                      OVERLAPPED* overlapped);
    virtual BOOL write(HANDLE device, const void* data, DWORD count, DWORD* done,
                       OVERLAPPED* overlapped);
    virtual BOOL cancel(HANDLE device, OVERLAPPED* overlapped);
    // WaitForSingleObject on an operation's event.
    virtual DWORD wait(HANDLE event, DWORD milliseconds);
    // GetOverlappedResult of an operation that has ended: it never waits.
    virtual BOOL result(HANDLE device, OVERLAPPED* overlapped, DWORD* done);
    virtual void pause(DWORD milliseconds);
};

// The one that calls the system.
CommCalls& systemCommCalls();
