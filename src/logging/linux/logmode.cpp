#include "logmode.h"

#include <optional>

#include "logsession.h"
#include "pollpump.h"
#include "publishinglogsystem.h"
#include "stopsignals.h"
#include "termiosport.h"

namespace {

// The log on Linux: stop signals, the termios port, one poll() per wait, and the samples
// also to an MQTT broker when asked.
class LinuxLogSystem : public PublishingLogSystem {
  public:
    LinuxLogSystem(const std::filesystem::path& dataFolder, const SystemRoots& roots)
        : m_port(dataFolder, roots) {}

    void watchStops() override { m_stops.emplace(); }
    SerialPort& port() override { return m_port; }
    std::unique_ptr<LogPump> makePump(LogState& state, const LogFile& out,
                                      std::function<void()> onStop) override {
        return std::make_unique<PollPump>(state.replyTicks, state.paceTicks, m_stops->readFd(),
                                          out.watchedHandle(), std::move(onStop));
    }

    void released() override { endCopy(); }

  private:
    std::optional<StopSignals> m_stops;
    TermiosPort m_port;
};

}  // namespace

int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder,
               const SystemRoots& roots, const std::function<LocalTime()>& clock) {
    LinuxLogSystem system(dataFolder, roots);
    return runLogSession(args, dataFolder, system, clock);
}
