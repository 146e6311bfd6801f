#include "logmode.h"

#include <iostream>
#include <optional>

#include "logsession.h"
#include "pollpump.h"
#include "publisher.h"
#include "stopsignals.h"
#include "termiosport.h"

namespace {

// The log on Linux: stop signals, the termios port, one poll() per wait, and the samples
// also to an MQTT broker when asked.
class LinuxLogSystem : public LogSystem {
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

    bool startCopy(const LogOptions& options, int& status) override {
        if (options.publish) {
            m_publisher = launchPublisher(*options.publish, "qm74 --log", std::cerr, status);
            return m_publisher != nullptr;
        }
        return true;
    }
    void copySample(const SampleRow& row, const std::string& port) override {
        if (m_publisher) {
            m_publisher->publishSample(row, port);
        }
    }
    void copyEvent(const LocalTime& time, MeasurementEvent event) override {
        if (m_publisher) {
            m_publisher->publishEvent(time, event);
        }
    }
    void abandonCopy() override {
        if (m_publisher) {
            m_publisher->abandon();
        }
    }
    void released() override { m_publisher.reset(); }

  private:
    std::optional<StopSignals> m_stops;
    TermiosPort m_port;
    std::unique_ptr<Publisher> m_publisher;
};

}  // namespace

int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder,
               const SystemRoots& roots) {
    LinuxLogSystem system(dataFolder, roots);
    return runLogSession(args, dataFolder, system);
}
