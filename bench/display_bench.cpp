// The cost of a plotted sample on a real display: the window shown on an X server, the
// measurement at interval 1 against the simulated unit (its own process, so that the
// figures hold the program alone) until a time is up. Prints one line of figures:
// samples per second, the program's processor time per sample, the X server's processor
// time per sample (from its /proc stat), the window's paints per second and the share
// of a core the program takes, alone and with the X server. A reply delay slows the
// unit down to a chosen rate. bench/display_bench.sh runs it under Xvfb, for several
// builds side by side.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "madeupsystem.h"
#include "processtime.h"
#include "pseudoterminal.h"
#include "qtmessagepump.h"
#include "termiosport.h"
#include "tform1.h"

using Clock = std::chrono::steady_clock;

namespace {

// User and system time of another process, from fields 14 and 15 of /proc/<pid>/stat
// (clock ticks, 10 ms each here).
double otherProcessSeconds(pid_t pid) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it are plain numbers.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const auto end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // fields[0] is field 3 (state): utime is field 14, stime field 15.
    if (fields.size() < 13) return 0;
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t requestsLogged(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        count += line.find(" request ") != std::string::npos;
    }
    return count;
}

// The simulated unit as a child process, stopped (SIGTERM) when this goes.
class UnitProcess {
  public:
    UnitProcess(const std::string& program, const std::filesystem::path& folder, bool lineRate,
                unsigned delayMs, const std::filesystem::path& log) {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDERR_FILENO);
            const std::string dir = folder.string();
            const std::string logFile = log.string();
            const std::string delay = std::to_string(delayMs);
            ::execl(program.c_str(), program.c_str(), "--dir", dir.c_str(), "--port", "COM2",
                    lineRate ? "--line-rate" : "--fast", "--delay-ms", delay.c_str(), "--log",
                    logFile.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
    }
    ~UnitProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    UnitProcess(const UnitProcess&) = delete;
    UnitProcess& operator=(const UnitProcess&) = delete;

  private:
    pid_t m_pid = -1;
};

// Counts the paints of the window itself.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int usage() {
    std::fprintf(stderr,
                 "usage: display_bench --sim QM74_SIM [--line-rate] [--delay-ms MS] "
                 "[--seconds N] [--xserver PID]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string simProgram;
    bool lineRate = false;
    unsigned delayMs = 0;
    int seconds = 10;
    pid_t xserver = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sim" && i + 1 < argc) {
            simProgram = argv[++i];
        } else if (arg == "--line-rate") {
            lineRate = true;
        } else if (arg == "--delay-ms" && i + 1 < argc) {
            delayMs = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (arg == "--xserver" && i + 1 < argc) {
            xserver = static_cast<pid_t>(std::atoi(argv[++i]));
        } else {
            return usage();
        }
    }
    if (simProgram.empty() || seconds <= 0) return usage();

    TempFolder folder;
    const auto log = folder.path() / "unit.log";
    UnitProcess unit(simProgram, folder.path(), lineRate, delayMs, log);
    for (int i = 0; i < 500 && !std::filesystem::exists(folder.path() / "COM2"); ++i) {
        settle(10);
    }

    const MadeUpSystem system;
    TermiosPort port(folder.path(), system.roots());
    QtMessagePump pump;
    {
        FormState state;
        TForm1 form(
            state, port, pump,
            FormContext{folder.path(), [] {},
                        [](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); },
                        system.roots()});
        form.show();
        settle(500);  // shown, exposed and settled
        state.SamplingTime = 1;
        form.CheckBox5->setChecked(false);  // sweep after sweep
        form.CheckBox6->setChecked(false);
        form.CheckBox1->setChecked(false);
        PaintCounter counter;
        form.installEventFilter(&counter);
        QTimer::singleShot(seconds * 1000, &form,
                           [&form] { form.dispatch(&TForm1::Button4Click); });

        const double cpu0 = processSeconds();
        const double x0 = otherProcessSeconds(xserver);
        const std::size_t requests0 = requestsLogged(log);
        const auto t0 = Clock::now();
        form.dispatch(&TForm1::Button3Click);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = processSeconds() - cpu0;
        const double x = otherProcessSeconds(xserver) - x0;
        const double samples = static_cast<double>(requestsLogged(log) - requests0);

        std::string unitCase = lineRate ? "line-rate" : "fast";
        if (delayMs > 0) unitCase += "+" + std::to_string(delayMs) + "ms";
        std::printf(
            "%-14s samples/s %8.1f  program us/sample %7.1f  X us/sample %6.1f  "
            "paints/s %6.1f  program %5.1f %%, with X %5.1f %% of a core\n",
            unitCase.c_str(), samples / wall, cpu / samples * 1e6,
            xserver > 0 ? x / samples * 1e6 : 0.0, counter.paints / wall, cpu / wall * 100,
            (cpu + x) / wall * 100);
    }
    return 0;
}
