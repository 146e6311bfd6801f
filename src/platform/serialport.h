#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "wakehandle.h"

// The four members of the line settings the program changes; everything else the
// driver reported is kept by the port itself and written back untouched.
struct LineSettings {
    std::uint32_t BaudRate = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;    // 0 = no parity
    std::uint8_t StopBits = 0;  // 0 = one stop bit
};

enum class LineFunction { SetRts = 3, ClearRts = 4, SetDtr = 5, ClearDtr = 6 };

// The program's one serial port handle and the operations it calls on it. Results
// the program never looks at are not returned. With no port open every operation
// does nothing.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Closes whatever is open, then opens "COM1".."COM7" exclusively for reading and
    // writing, existing ports only. False when the port could not be opened.
    virtual bool open(const std::string& name) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual LineSettings getState() = 0;
    virtual void setState(const LineSettings& settings) = 0;
    virtual void setupComm(std::size_t inQueue, std::size_t outQueue) = 0;
    virtual void purgeInput() = 0;
    // Bytes waiting in the input queue; nullopt when the count cannot be had (no
    // port, or a port that has gone away).
    virtual std::optional<std::size_t> queuedCount() = 0;
    virtual std::size_t read(std::uint8_t* buffer, std::size_t count) = 0;
    virtual void write(const std::uint8_t* data, std::size_t count) = 0;
    virtual void escape(LineFunction function) = 0;

    // Signalled once a whole reply (7 bytes) is queued; kNoWake with no port open.
    // Asked for right before each wait: a port may start what signals it only then.
    virtual WakeHandle replyWake() = 0;

    // True once the open port has gone away (hang-up, adapter pulled out); the port is
    // then closed. reopen() tries once to open the same name again; on failure the port
    // stays gone. A port that failed to open has not gone.
    virtual bool hasGone() const = 0;
    virtual bool reopen() = 0;
};
