#include "logmode.h"

#include <iostream>
#include <memory>
#include <optional>

#include "consolemode.h"
#include "consolestop.h"
#include "consoletext.h"
#include "logsession.h"
#include "timerpump.h"
#include "win32serialport.h"

namespace {

// The log on Windows: the console's stop events and its input mode, the port over
// \\.\COMn, the waits on a waitable timer, error lines the console can show.
class WindowsLogSystem : public LogSystem {
  public:
    WindowsLogSystem() {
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
    SerialPort& port() override { return m_port; }
    std::unique_ptr<LogPump> makePump(LogState& state, const LogFile&,
                                      std::function<void()> onStop) override {
        return std::make_unique<TimerPump>(state.replyTicks, state.paceTicks, m_stops->event(),
                                           std::move(onStop));
    }
    void released() override { m_stops->released(); }

  private:
    std::optional<ConsoleTextBuffer> m_errors;
    std::streambuf* m_errorsBefore = nullptr;
    std::optional<ConsoleInputMode> m_inputMode;
    std::optional<ConsoleStop> m_stops;
    Win32SerialPort m_port;
};

}  // namespace

int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder) {
    WindowsLogSystem system;
    return runLogSession(args, dataFolder, system);
}
