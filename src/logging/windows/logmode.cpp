#include "logmode.h"

#include <memory>
#include <optional>

#include "consolestop.h"
#include "logsession.h"
#include "portmap.h"
#include "timerpump.h"

namespace {

// The log on Windows: the console's stop events, the port the window's button of the same
// name opens (any other COMn as well), the waits on a waitable timer.
class WindowsLogSystem : public LogSystem {
  public:
    explicit WindowsLogSystem(const std::filesystem::path& dataFolder)
        : m_port(makeDataFolderPort(dataFolder)) {}

    void watchStops() override { m_stops.emplace(); }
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
    void released() override { m_stops->released(); }

  private:
    std::optional<ConsoleStop> m_stops;
    std::unique_ptr<SerialPort> m_port;
};

}  // namespace

int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder) {
    WindowsLogSystem system(dataFolder);
    return runLogSession(args, dataFolder, system);
}
