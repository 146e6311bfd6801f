#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "canvas.h"
#include "exchange.h"
#include "formstate.h"
#include "measurementevent.h"
#include "measurementhost.h"
#include "messagepump.h"
#include "serialport.h"
#include "sweeprecord.h"

// The measurement run by START: the port opened with the unit's line format, then
// pass after pass of request, reply wait, plot and pacing until STOP or a full
// single sweep. Every wait handles the window's messages, so other handlers (STOP,
// RESET, START again, a port button) run inside it on the same state.
class Measurement {
  public:
    static constexpr std::int16_t kOpenFailureTicks = 20;

    // The clock stamps each sample with the moment its reply was read; the listener, when
    // there is one, hears of each sweep, accepted sample and event.
    Measurement(FormState& state, SerialPort& port, MessagePump& pump, Canvas& canvas,
                MeasurementHost& host, std::function<LocalTime()> clock = localTimeNow,
                MeasurementListener* listener = nullptr);

    // START: returns when the measurement has ended.
    void Start();
    // STOP: the loop ends at the end of its current pass.
    void Stop();
    // Opens the port with the unit's line format and 50000-byte queues; when it cannot
    // be opened, reports it, waits 2 s, ends the program and returns false.
    bool OpenPort(const std::string& name, std::uint32_t baud);
    // Takes the frame from the bytes of the last read and plots it, or reports a
    // reception error. True when a sample was plotted.
    bool ProcessReply();

    // The samples of the sweep on the window, for the file saved beside its picture.
    const SweepRecord& sweepRecord() const { return m_record; }

  private:
    // One pass; false when a single sweep is full and the loop must end.
    bool runPass();
    // The window's part of a pass: the reply plotted or the time-out reported, and the
    // sweep's end. False when a single sweep is full.
    bool afterReply(std::optional<std::size_t> count);
    void startSweep();
    void tell(MeasurementEvent event, const LocalTime& time);

    FormState& m_state;
    SerialPort& m_port;
    MessagePump& m_pump;
    Canvas& m_canvas;
    MeasurementHost& m_host;
    std::function<LocalTime()> m_clock;
    MeasurementListener* m_listener;
    PortWatch m_portWatch;
    LocalTime m_readTime;
    SweepRecord m_record;
    // The last pass ended in a time-out or a reception error: its text stays on the status
    // line until a reply is accepted again.
    bool m_failureShown = false;
};
