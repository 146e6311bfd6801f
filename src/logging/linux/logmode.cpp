#include "logmode.h"

#include <optional>

#include "logsession.h"
#include "pollpump.h"
#include "stopsignals.h"
#include "termiosport.h"

namespace {

// The log on Linux: stop signals, the termios port, one poll() per wait; the samples also
// to the second way out the program gives.
class LinuxLogSystem : public LogSystem {
  public:
    LinuxLogSystem(const std::filesystem::path& dataFolder, const SystemRoots& roots, LogCopy* copy)
        : LogSystem(copy), m_port(dataFolder, roots) {}

    void watchStops() override { m_stops.emplace(); }
    SerialPort& port() override { return m_port; }
    std::unique_ptr<LogPump> makePump(LogState& state, const LogFile& out,
                                      std::function<void()> onStop) override {
        return std::make_unique<PollPump>(state.replyTicks, state.paceTicks, m_stops->readFd(),
                                          out.watchedHandle(), std::move(onStop));
    }

  private:
    std::optional<StopSignals> m_stops;
    TermiosPort m_port;
};

}  // namespace

int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder,
               const SystemRoots& roots, LogCopy* copy, const std::function<LocalTime()>& clock) {
    LinuxLogSystem system(dataFolder, roots, copy);
    return runLogSession(args, dataFolder, system, clock);
}
