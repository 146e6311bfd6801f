#include "logmode.h"

#include <memory>
#include <optional>

#include "consolestop.h"
#include "logsession.h"
#include "publishinglogsystem.h"
#include "timerpump.h"
#include "win32serialport.h"

namespace {

// The log on Windows: the console's stop events, the port over \\.\COMn, the waits on a
// waitable timer, and the samples also to an MQTT broker when asked.
class WindowsLogSystem : public PublishingLogSystem {
  public:
    void watchStops() override { m_stops.emplace(); }
    SerialPort& port() override { return m_port; }
    std::unique_ptr<LogPump> makePump(LogState& state, const LogFile&,
                                      std::function<void()> onStop) override {
        return std::make_unique<TimerPump>(state.replyTicks, state.paceTicks, m_stops->event(),
                                           std::move(onStop));
    }
    // The port and the file are free first: a console that is closing ends the process
    // then, and the broker's last will says "offline".
    void released() override {
        m_stops->released();
        endCopy();
    }

  private:
    std::optional<ConsoleStop> m_stops;
    Win32SerialPort m_port;
};

}  // namespace

int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder) {
    WindowsLogSystem system;
    return runLogSession(args, dataFolder, system);
}
