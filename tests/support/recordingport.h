#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "serialport.h"

// A wake handle that is not kNoWake and leads nowhere: a descriptor number on Linux, the
// address of a mark on Windows.
template <typename Handle>
Handle madeUpWake() {
    if constexpr (std::is_pointer_v<Handle>) {
        static char mark;
        return &mark;
    } else {
        return 42;
    }
}

// A serial port that records every call as a line of text and serves its input from
// a queue the test fills. Nothing touches a device.
class RecordingPort : public SerialPort {
  public:
    bool open(const std::string& name) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    LineSettings getState() override;
    void setState(const LineSettings& settings) override;
    void setupComm(std::size_t inQueue, std::size_t outQueue) override;
    void purgeInput() override;
    std::optional<std::size_t> queuedCount() override;
    std::size_t read(std::uint8_t* buffer, std::size_t count) override;
    void write(const std::uint8_t* data, std::size_t count) override;
    void escape(LineFunction function) override;
    WakeHandle replyWake() override { return m_open ? madeUpWake<WakeHandle>() : kNoWake; }
    bool hasGone() const override { return m_gone; }
    bool reopen() override;

    // Bytes that arrive from the unit.
    void feed(const std::vector<std::uint8_t>& bytes);
    // The unit unplugged: the count can no longer be had and the port has gone.
    void unplug();

    std::vector<std::string> calls;     // every call, in order
    std::vector<std::uint8_t> written;  // every byte written
    std::set<std::string> missing;      // names that fail to open
    std::string name;                   // the name last opened
    LineSettings state{9600, 7, 2, 2};
    std::function<void(std::uint8_t)> onRequest;  // runs after each byte written

    // Only the control line calls, e.g. {"SETDTR", "CLRRTS"}.
    std::vector<std::string> lineCalls() const;

  private:
    std::deque<std::uint8_t> m_input;
    bool m_open = false;
    bool m_gone = false;
};
