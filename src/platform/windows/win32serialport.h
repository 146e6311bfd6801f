#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commcalls.h"
#include "serialport.h"

// One line telling a user why "COMn" could not be opened: the name, the device path and
// the system's reason (FormatMessage's text for `error`).
std::string openFailureMessage(const std::string& name, const std::wstring& path, DWORD error);

// ERROR_NO_SUCH_DEVICE, which MinGW's headers lack: a removed device, or one back but not
// ready yet.
constexpr DWORD kErrorNoSuchDevice = 433;

// Whether a failed read, write, count or setting with this error means that the device has
// gone (a USB adapter pulled out). Drivers report a removal with many codes, so everything
// but a short list of harmless answers counts: a port kept open on a dead handle would never
// come back.
bool errorMeansGone(DWORD error);

// The device state a port is opened with, over the one the driver reports: raw bytes both
// ways and no handshake or flow control of any kind, whatever another program left. The line
// format itself (speed, data bits, parity, stop bits) and the DTR and RTS levels are kept.
DCB rawLineState(const DCB& device);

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
// wait sleeps on an event. Every open sets the whole device state and the time-outs, and
// every wait on an operation is bounded: a driver whose operation never ends makes the
// port gone, never a frozen window. reopen() of a device that was away and refuses the
// first opens (its driver settling) tries again for a moment before it gives up.
//
// The wake is a read of a whole reply (7 bytes) pending on the device with no time-outs:
// its event is signalled exactly when the seventh byte has arrived, and a partial reply
// wakes nobody. It is started when the wake is asked for, before a wait, and left alone
// once it has ended, so that a sample costs one read and no cancelling. The bytes it took
// are handed out first by queuedCount() and read(), before those still queued in the
// driver; purgeInput() drops them too.
class Win32SerialPort : public SerialPort {
  public:
    explicit Win32SerialPort(PortResolver resolve = {}, CommCalls& calls = systemCommCalls());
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

    // One overlapped operation's memory. The system writes into it until the operation has
    // ended: one that never ends is left to the system with its event, never reused.
    struct Operation {
        explicit Operation(std::size_t size);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        OVERLAPPED overlapped{};
        HANDLE event;
        std::vector<std::uint8_t> buffer;
    };

    // 0 when the port opened, else the system's error; `target` is where the name led.
    DWORD tryOpen(const std::string& name, PortTarget& target);
    void closeHandle();
    // Marks the port gone when the error says the device has disappeared.
    void noteError(DWORD error);
    void markGone();
    // Waits, bounded, for a started operation to end, cancelling it first when asked: the
    // error it ended with (none for its own cancelling), or WAIT_TIMEOUT when it did not end
    // within the bound. One that does not end even once cancelled has its memory left to the
    // system, and a fresh one takes its place.
    DWORD finish(std::unique_ptr<Operation>& operation, bool cancel, DWORD& done);
    // Starts the reply read unless one is pending; signals the wake when a whole reply is
    // held already.
    void armReplyRead();
    // Ends the pending reply read; the bytes it took are held. The error it ended with,
    // other than its cancelling.
    DWORD settleReplyRead();
    // One overlapped transfer, waited for; the bytes moved, or nullopt on failure.
    std::optional<DWORD> transfer(bool reading, void* buffer, DWORD count);

    CommCalls& m_calls;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::unique_ptr<Operation> m_reply;     // the reply read; its event is the wake
    std::unique_ptr<Operation> m_transfer;  // the reads and writes the caller waits on
    bool m_replyPending = false;
    // The device has just been lost, or the last reopen found none under the name: a refusal
    // at the next reopen is its driver settling, tried again for a moment.
    bool m_settling = false;
    std::size_t m_taken = 0;  // bytes of the reply read's buffer not handed out yet
    std::size_t m_takenStart = 0;
    bool m_gone = false;
    std::string m_name;
    PortResolver m_resolve;
};
