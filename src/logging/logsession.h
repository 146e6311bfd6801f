#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logfile.h"
#include "logoptions.h"
#include "logpump.h"
#include "logrun.h"
#include "measurementevent.h"
#include "serialport.h"
#include "sweeprecord.h"

// A second way out for the samples, which the program joins to the log with the options
// that configure it: by itself the log copies nowhere.
class LogCopy : public LogExtraOptions {
  public:
    // Started before the port opens; false ends the run with `status` after it has said
    // why.
    virtual bool start(const LogOptions&, int& /*status*/) { return true; }
    virtual void sample(const SampleRow&, const std::string& /*port*/) {}
    virtual void event(const LocalTime&, MeasurementEvent) {}
    // The run ended before its first sample: at once, without a goodbye.
    virtual void abandon() {}
    // The port and the file are free: the way out is closed, which may take a while.
    virtual void end() {}
};

// The parts of `qm74 --log` that are the system's own: how a request to stop comes in,
// the serial port, the waits; and the second way out for the samples the program gave.
class LogSystem {
  public:
    explicit LogSystem(LogCopy* copy = nullptr) : m_copy(copy != nullptr ? copy : &m_none) {}
    virtual ~LogSystem() = default;
    LogSystem(const LogSystem&) = delete;
    LogSystem& operator=(const LogSystem&) = delete;

    // From now on a request to stop (a signal, a console event) is held for the run.
    virtual void watchStops() = 0;
    // The port; its open() says in one line on standard error why it failed.
    virtual SerialPort& port() = 0;
    // The names port().open() takes.
    virtual PortNames portNames() const { return buttonPortNames(); }
    // The waits over `state`'s countdowns; `onStop` runs once, when a stop is asked for
    // or the rows' way out has gone.
    virtual std::unique_ptr<LogPump> makePump(LogState& state, const LogFile& out,
                                              std::function<void()> onStop) = 0;

    LogCopy& copy() { return *m_copy; }
    // The port and the file are free: the second way out is closed, and a console that is
    // closing may end the process.
    virtual void released() { copy().end(); }

  private:
    LogCopy m_none;
    LogCopy* m_copy;
};

// `qm74 --log ...` with `args` those after "--log": the options, the file checked and
// locked before the port is touched, the passes until the end, the port and the file freed
// first. The settings file is looked up in `dataFolder`; `clock` stamps the rows and picks
// the day's file of a dated name. The program's exit status.
int runLogSession(const std::vector<std::string>& args, const std::filesystem::path& dataFolder,
                  LogSystem& system, const std::function<LocalTime()>& clock = localTimeNow);
