#include "logmode.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "formstate.h"
#include "logfile.h"
#include "logoptions.h"
#include "logrun.h"
#include "parrecord.h"
#include "pollpump.h"
#include "publisher.h"
#include "settingsfile.h"
#include "termiosport.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

// The write end of the pipe through which SIGINT and SIGTERM reach the waits.
int g_signalWrite = -1;

extern "C" void onStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalWrite, &byte, 1);
    errno = saved;
}

// SIGINT and SIGTERM, while it lives, make a pipe readable instead of ending the process,
// so that the waits end and the run stops between rows.
class StopSignals {
  public:
    StopSignals() {
        if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        g_signalWrite = m_fds[1];
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~StopSignals() {
        if (m_fds[0] < 0) {
            return;
        }
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        g_signalWrite = -1;
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int readFd() const { return m_fds[0]; }

  private:
    int m_fds[2] = {-1, -1};
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

// The interval the window would start with: the stored one when it is in range, else 10.
std::uint16_t storedInterval(const std::filesystem::path& dataFolder) {
    const auto record = loadSettingsFile(settingsFilePath(dataFolder));
    if (record && samplingTimeStored(*record)) {
        return decodeSamplingTime(*record);
    }
    return kDefaultSamplingTime;
}

int fail(int status, const std::string& message) {
    std::cerr << "qm74 --log: " << message << '\n';
    return status;
}

}  // namespace

int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder) {
    const LogCommand command = parseLogOptions(args);
    if (command.help) {
        std::cout << kLogUsage;
        return kStatusOk;
    }
    if (!command.options) {
        return fail(kStatusUsage, command.error + " (qm74 --log --help shows the usage)");
    }
    const LogOptions& options = *command.options;

    StopSignals stopSignals;

    TermiosPort port(dataFolder);
    if (!port.open(options.port)) {
        return kStatusFailed;  // the port has said why, in one line
    }

    LogFile out;
    const LogFile::Result opened =
        options.out.empty() ? out.useStandardOutput() : out.open(options.out);
    if (opened == LogFile::Result::Foreign) {
        return fail(kStatusUsage, options.out +
                                      " is not a log of this program (its first line is not "
                                      "the header); give another file");
    }
    if (opened == LogFile::Result::Failed) {
        return fail(kStatusFailed, "cannot write " +
                                       (options.out.empty() ? "standard output" : options.out) +
                                       ": " + out.error());
    }

    std::unique_ptr<Publisher> publisher;
    if (options.publish) {
        int status = kStatusFailed;
        publisher = launchPublisher(*options.publish, "qm74 --log", std::cerr, status);
        if (!publisher) {
            return status;
        }
    }

    FormState state;
    state.SamplingTime = options.interval.value_or(storedInterval(dataFolder));
    LogRun* running = nullptr;
    PollPump pump(state.ReplyTicks, state.PaceTicks, stopSignals.readFd(), [&running] {
        if (running != nullptr) {
            running->stop();
        }
    });
    if (!pump.ready()) {
        return fail(kStatusFailed, std::string("no timer for the tick: ") + std::strerror(errno));
    }
    // The CSV first: the broker gets what the file has.
    const auto rows = [&](const SampleRow& row) {
        if (!out.writeRow(row)) {
            return false;
        }
        if (publisher) {
            publisher->publishSample(row, options.port);
        }
        return true;
    };
    // Time-outs and reception errors go to standard error too; the port's comings and
    // goings only to the broker.
    const auto problems = [&](const LocalTime& time, MeasurementEvent event) {
        if (event == MeasurementEvent::NoReply || event == MeasurementEvent::NoSyncByte) {
            std::cerr << isoTime(time) << ' ' << eventName(event) << std::endl;
        }
        if (publisher) {
            publisher->publishEvent(time, event);
        }
    };
    LogRun run(state, port, pump, rows, problems);
    running = &run;

    const bool written = run.run(state.SamplingTime, options.samples, out.nextSample());
    out.close();
    publisher.reset();  // what is still on its way, at most a few seconds
    if (!written) {
        return fail(kStatusFailed, "cannot write " +
                                       (options.out.empty() ? "standard output" : options.out) +
                                       ": " + out.error());
    }
    return kStatusOk;
}
