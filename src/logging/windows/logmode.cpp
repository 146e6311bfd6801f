#include "logmode.h"

#include <iostream>
#include <memory>
#include <optional>

#include "consolemode.h"
#include "consolestop.h"
#include "consoletext.h"
#include "logsession.h"
#include "portmap.h"
#include "timerpump.h"

namespace {

// The log on Windows: the console's stop events and its input mode, the port the window's
// button of the same name opens (any other COMn as well), the waits on a waitable timer,
// error lines the console can show, and the samples also to the second way out the program
// gives.
class WindowsLogSystem : public LogSystem {
  public:
    WindowsLogSystem(const std::filesystem::path& dataFolder, LogCopy* copy)
        : LogSystem(copy), m_port(makeDataFolderPort(dataFolder)) {
        if (const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE); isConsole(errors)) {
            m_errors.emplace(errors);
            m_errorsBefore = std::cerr.rdbuf(&*m_errors);
        }
    }
    ~WindowsLogSystem() override {
        if (m_errors) {
            std::cerr.flush();
            std::cerr.rdbuf(m_errorsBefore);
        }
    }
    WindowsLogSystem(const WindowsLogSystem&) = delete;
    WindowsLogSystem& operator=(const WindowsLogSystem&) = delete;

    void watchStops() override {
        m_inputMode.emplace();
        m_stops.emplace();
    }
    SerialPort& port() override { return *m_port; }
    PortNames portNames() const override {
        return {[](const std::string& name) { return systemPortName(name).has_value(); },
                std::string(kSystemPortNames)};
    }
    std::unique_ptr<LogPump> makePump(LogState& state, const LogFile&,
                                      std::function<void()> onStop) override {
        return std::make_unique<TimerPump>(state.replyTicks, state.paceTicks, m_stops->event(),
                                           std::move(onStop));
    }
    // The port and the file are free first: a console that is closing ends the process
    // then, while the second way out may still be closing.
    void released() override {
        m_stops->released();
        copy().end();
    }

  private:
    std::optional<ConsoleTextBuffer> m_errors;
    std::streambuf* m_errorsBefore = nullptr;
    std::optional<ConsoleInputMode> m_inputMode;
    std::optional<ConsoleStop> m_stops;
    std::unique_ptr<SerialPort> m_port;
};

}  // namespace

int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder,
               LogCopy* copy, const std::function<LocalTime()>& clock) {
    WindowsLogSystem system(dataFolder, copy);
    return runLogSession(args, dataFolder, system, clock);
}
