#pragma once

#include <functional>
#include <string>

#include "serialport.h"
#include "sweeprecord.h"

// What can go wrong in a pass, or happen to the port between passes.
enum class MeasurementEvent { NoReply, NoSyncByte, PortGone, PortBack };

// "no reply", "no sync byte", "port gone", "port back".
const char* eventName(MeasurementEvent event);

// Who else wants the window's accepted samples and its events, besides the window (a
// broker's publisher, say). Called on the measuring thread; must not wait.
class MeasurementListener {
  public:
    virtual ~MeasurementListener() = default;

    // A sweep begins at the left edge of the plot.
    virtual void sweepStarted() = 0;
    // An accepted sample; `row.sample` is its column in the sweep, from 0.
    virtual void sampleAccepted(const SampleRow& row, const std::string& port) = 0;
    virtual void eventSeen(const LocalTime& time, MeasurementEvent event) = 0;
};

// Tells when the port went away and when it came back, once each, as the passes notice.
class PortWatch {
  public:
    // Reopens a port that has gone (as reconnectIfGone does): PortGone the first time it
    // finds the port gone, PortBack once it is open again; both may come in one call. An
    // empty `tell` hears nothing.
    void reconnect(SerialPort& port, const std::function<void(MeasurementEvent)>& tell);

  private:
    bool m_gone = false;
};
