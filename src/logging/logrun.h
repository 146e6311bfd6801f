#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "exchange.h"
#include "measurementevent.h"
#include "messagepump.h"
#include "serialport.h"
#include "sweeprecord.h"

// What a log run keeps between its passes: the countdowns the tick counts down and the
// buffer each reply is read into.
struct LogState {
    std::int16_t replyTicks = 0;
    std::int16_t paceTicks = 0;
    std::array<std::uint8_t, kReplyBufferSize> rxBuffer{};
};

// The measurement without a window: on an open port, the same passes as the window's
// (request, reply wait, frame search, pacing), each accepted sample handed out as a row
// numbered from 0 without end, each time-out, reception error and coming or going of the
// port as an event with the time it was seen.
class LogRun {
  public:
    // false: the row could not go. The sink may raise the row's number (the file it goes
    // into numbers on from its last row): the next row numbers on from there.
    using RowSink = std::function<bool(SampleRow&)>;
    using ProblemSink = std::function<void(const LocalTime&, MeasurementEvent)>;

    // The countdowns and the read buffer live in `state`; the tick counts them down.
    LogRun(LogState& state, SerialPort& port, MessagePump& pump, RowSink rows, ProblemSink problems,
           std::function<LocalTime()> clock = localTimeNow);

    // Measures until `limit` samples were accepted, stop() or a row that cannot be
    // written; the first row is numbered `firstSample`. True unless a row could not be
    // written.
    bool run(std::uint16_t samplingTime, std::optional<std::uint64_t> limit,
             std::uint64_t firstSample = 0);
    // Ends the run at once, whatever it waits for; no further row is written.
    void stop();

  private:
    // The log's part of a pass: a row or a line of text. False ends the run.
    bool afterReply(std::optional<std::size_t> count);

    LogState& m_state;
    SerialPort& m_port;
    MessagePump& m_pump;
    RowSink m_rows;
    ProblemSink m_problems;
    std::function<LocalTime()> m_clock;
    PortWatch m_portWatch;
    bool m_stopping = false;
    std::uint64_t m_next = 0;
    std::uint64_t m_count = 0;
    std::optional<std::uint64_t> m_limit;
    bool m_rowFailed = false;
};
