#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "serialport.h"

// One line telling a user why "COMn" could not be opened: the name, the device path and
// the system's reason (FormatMessage's text for `error`).
std::string openFailureMessage(const std::string& name, const std::wstring& path, DWORD error);

// Where a button's name leads: the system's port to open ("COM12"), or why that cannot be
// known (`problem`, then nothing is opened).
struct PortTarget {
    std::string port;
    std::string problem;
};
using PortResolver = std::function<PortTarget(const std::string& name)>;

// The serial port over a Windows communications device, a name opened as \\.\COMm, where
// COMm is what the resolver, asked at every open, says the name leads to (without one, the
// names COM1 to COM7 lead to themselves):
// exclusively (Windows allows one handle per port anyway), overlapped, so that the reply
// wait sleeps on an event.
//
// The wake is a read of a whole reply (7 bytes) pending on the device with no time-outs:
// its event is signalled exactly when the seventh byte has arrived, and a partial reply
// wakes nobody. It is started when the wake is asked for, before a wait, and left alone
// once it has ended, so that a sample costs one read and no cancelling. The bytes it took
// are handed out first by queuedCount() and read(), before those still queued in the
// driver; purgeInput() drops them too.
class Win32SerialPort : public SerialPort {
  public:
    explicit Win32SerialPort(PortResolver resolve = {});
    ~Win32SerialPort() override;
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    bool open(const std::string& name) override;
    void close() override;
    bool isOpen() const override;

    LineSettings getState() override;
    void setState(const LineSettings& settings) override;
    void setupComm(std::size_t inQueue, std::size_t outQueue) override;
    void purgeInput() override;
    std::optional<std::size_t> queuedCount() override;
    std::size_t read(std::uint8_t* buffer, std::size_t count) override;
    void write(const std::uint8_t* data, std::size_t count) override;
    void escape(LineFunction function) override;

    WakeHandle replyWake() override;

    bool hasGone() const override;
    bool reopen() override;

  private:
    static constexpr std::size_t kReplyBytes = 7;

    // 0 when the port opened, else the system's error; `target` is where the name led.
    DWORD tryOpen(const std::string& name, PortTarget& target);
    void closeHandle();
    // Marks the port gone when the error says the device has disappeared.
    void noteError(DWORD error);
    // Starts the reply read unless one is pending; signals the wake when a whole reply is
    // held already.
    void armReplyRead();
    // Ends the pending reply read; the bytes it took are held. The error it ended with,
    // other than its cancelling.
    DWORD settleReplyRead();
    // One overlapped transfer, waited for; the bytes moved, or nullopt on failure.
    std::optional<DWORD> transfer(bool reading, void* buffer, DWORD count);

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    HANDLE m_replyEvent;     // the pending reply read's event: the wake
    HANDLE m_transferEvent;  // for the reads and writes the caller waits on
    OVERLAPPED m_replyRead{};
    bool m_replyPending = false;
    std::array<std::uint8_t, kReplyBytes> m_replyBuffer{};
    std::size_t m_taken = 0;  // bytes of m_replyBuffer not handed out yet
    std::size_t m_takenStart = 0;
    bool m_gone = false;
    std::string m_name;
    PortResolver m_resolve;
};
