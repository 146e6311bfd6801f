// Real-time figures of the running program, printed as a table: processor use of the
// waits and of the idle window, the measurement's rate against the line's own limit,
// the reconnect time, and resident memory over many sweeps. Runs the window offscreen
// against the simulated unit on a pseudo-terminal.
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "madeupsystem.h"
#include "processtime.h"
#include "pseudoterminal.h"
#include "qtmessagepump.h"
#include "simunit.h"
#include "termiosport.h"
#include "tform1.h"
#include "wait.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the file word by word until the key matches; the number after it is in kB. Gives -1 if the
// line is not there, which callers also use as their mark for a reading not yet taken.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        // Drops the rest of the line, so that the next word read is again a key and not a value.
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Waits in an event loop instead of sleeping, so the window's own timers and events go on and
// their cost is counted.
void runFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// STOP once the condition holds, checked every 100 ms (a faster probe would add its own
// processor time to the figures).
void stopWhen(TForm1& form, std::function<bool()> condition) {
    // Owned by the form, so it goes with the form even if the condition never holds. The condition
    // is copied, but what it captures by reference must outlive the measurement.
    auto* timer = new QTimer(&form);
    QObject::connect(timer, &QTimer::timeout, &form, [&form, condition, timer] {
        if (condition()) {
            // Stopped before the click is dispatched, so STOP is sent once. deleteLater() is
            // needed because this runs inside the timer's own signal, where a direct delete would
            // destroy the sender and this lambda's captures.
            timer->stop();
            timer->deleteLater();
            form.dispatch(&TForm1::Button4Click);
        }
    });
    timer->start(100);
}

// Member order matters: the port is built from folder and system, so they come first, and the
// form, declared last, is destroyed before the state, port and pump it was given.
struct Rig {
    TempFolder folder;
    MadeUpSystem system;
    FormState state;
    TermiosPort port{folder.path(), system.roots()};
    QtMessagePump pump;
    std::unique_ptr<TForm1> form;

    Rig() {
        form = std::make_unique<TForm1>(
            state, port, pump,
            FormContext{folder.path(), [] {},
                        [](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); },
                        system.roots()});
        form->FormShow();
        state.SamplingTime = 1;
    }
    // Puts COM2 in the same folder the rig's port was given, which is how the two ends meet.
    SimOptions unit(bool lineRate = true) const {
        SimOptions options;
        options.folder = folder.path();
        options.names = {"COM2"};
        options.lineRate = lineRate;
        return options;
    }
};

void row(const char* what, double value, const char* unit) {
    std::printf("%-58s %12.3f %s\n", what, value, unit);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int soakSweeps = argc > 1 ? std::atoi(argv[1]) : 20;

    {
        Rig rig;
        const double cpu0 = processSeconds();
        const auto t0 = Clock::now();
        // 20 ticks of 100 ms make the 2 s named in the rows.
        WaitTicks(rig.state.PaceTicks, 20, rig.pump);
        row("2 s wait: processor time", (processSeconds() - cpu0) * 1e3, "ms");
        row("2 s wait: wall time", seconds(Clock::now() - t0), "s");

        const double cpu1 = processSeconds();
        runFor(10s);
        row("idle window, 10 s: processor use", (processSeconds() - cpu1) / 10.0 * 100,
            "% of a core");
    }

    {
        Rig rig;
        SimUnit sim(rig.unit());
        sim.start();
        const double cpu0 = processSeconds();
        const auto t0 = Clock::now();
        // The click returns only when the sweep is over, so the clock readings around it span the
        // whole measurement. The unit must be started before it.
        rig.form->dispatch(&TForm1::Button3Click);  // one single sweep of 601 samples
        const double wall = seconds(Clock::now() - t0);
        const double cpu = processSeconds() - cpu0;
        const auto requests = sim.requests();
        row("single sweep at interval 0.1 s, line rate: samples per second", 601 / wall, "/s");
        // A byte takes 10 bits on the line, and a sample 8 bytes: 38400 / 10 / 8 = 480 samples per
        // second.
        row("line's own limit (1 + 7 bytes at 38400 bps)", 38400.0 / 10 / 8, "/s");
        // From a reply's last byte (request + 7 bytes at 260 us) to the next request.
        double gaps = 0;
        // Starts at 1 because a gap needs two requests. At the line's limit the period is 1/480 s
        // = 2.083 ms; less 7 * 0.26 = 1.82 ms for the reply, about 0.26 ms remains, so the mean is
        // not expected to reach zero.
        for (std::size_t i = 1; i < requests.size(); ++i) {
            gaps += seconds(requests[i].time - requests[i - 1].time) - 7 * 260e-6;
        }
        row("reply's last byte to next request (mean)",
            gaps / static_cast<double>(requests.size() - 1) * 1e3, "ms");
        row("processor time per sample", cpu / 601 * 1e6, "us");
        sim.stop();
    }

    {
        Rig rig;
        SimOptions options = rig.unit();
        options.silent = true;
        SimUnit sim(options);
        sim.start();
        // Set up before the click, which blocks until STOP. Waiting for a second request puts at
        // least one full wait for an answer into the figures.
        stopWhen(*rig.form, [&] { return sim.requestCount() >= 2; });
        const double cpu0 = processSeconds();
        const auto t0 = Clock::now();
        rig.form->dispatch(&TForm1::Button3Click);
        row("unit never answers: processor use",
            (processSeconds() - cpu0) / seconds(Clock::now() - t0) * 100, "% of a core");
        sim.stop();
    }

    {
        Rig rig;
        SimOptions options = rig.unit();
        options.vanishAfter = 10;
        options.returnAfter = 3000ms;
        SimUnit sim(options);
        sim.start();
        rig.form->CheckBox5->setChecked(false);
        Clock::time_point goneAt{};
        Clock::time_point backAt{};
        double cpuAtGone = 0;
        double cpuAtBack = 0;
        auto* probe = new QTimer(rig.form.get());
        QObject::connect(probe, &QTimer::timeout, [&] {
            const bool present = !sim.slavePath().empty();
            // A default time_point means not seen yet, so each moment is taken once. The return
            // counts only after a departure; otherwise the unit's presence at the start would pass
            // for one.
            if (goneAt == Clock::time_point{} && !present) {
                goneAt = Clock::now();
                cpuAtGone = processSeconds();
            } else if (goneAt != Clock::time_point{} && backAt == Clock::time_point{} && present) {
                backAt = Clock::now();
                cpuAtBack = processSeconds();
            }
        });
        probe->start(50);
        // With 13 requests logged, index 11, the twelfth request, is sure to exist when it is read
        // below.
        stopWhen(*rig.form, [&] { return sim.requestCount() >= 13; });
        rig.form->dispatch(&TForm1::Button3Click);
        const auto requests = sim.requests();
        // Request 11 found the unit leaving; request 12 is the first after its return.
        row("unit back: time to the first new request (probe +-50 ms)",
            seconds(requests[11].time - backAt), "s");
        // Time and processor use were noted in the same probe tick, so both differences cover the
        // same span.
        row("while away: processor use", (cpuAtBack - cpuAtGone) / seconds(backAt - goneAt) * 100,
            "% of a core");
        sim.stop();
    }

    // The run without the monitor goes first: memory freed by a rig need not return to the system,
    // and the box's lines could raise the later readings.
    for (bool monitor : {false, true}) {
        Rig rig;
        SimUnit sim(rig.unit(false));
        sim.start();
        rig.form->CheckBox5->setChecked(false);
        rig.form->CheckBox1->setChecked(monitor);
        // The default of 20 sweeps gives 20 * 601 = 12020 requests.
        const std::size_t target = static_cast<std::size_t>(soakSweeps) * 601;
        // The monitor box is full once it holds its last line; from a sweep later on,
        // memory must stay flat however long the run.
        const std::size_t full = static_cast<std::size_t>(TForm1::kMonitorLines) + 601;
        // Both stay -1 until their count is reached. A run whose target lies below the full mark
        // can end with rssFull still -1, which is printed as it is.
        long rssAfterFirst = -1;
        long rssFull = -1;
        std::size_t countFull = 0;
        stopWhen(*rig.form, [&] {
            const std::size_t count = sim.requestCount();
            // The count is polled, so the reading comes at the first check at or after request
            // 601, not exactly on it.
            if (rssAfterFirst < 0 && count >= 601) {
                rssAfterFirst = residentKiB();
            }
            if (rssFull < 0 && count >= full) {
                rssFull = residentKiB();
                countFull = count;
            }
            return count >= target;
        });
        const auto t0 = Clock::now();
        rig.form->dispatch(&TForm1::Button3Click);
        // Read while the rig still lives, so the form and its monitor text are included.
        const long rssEnd = residentKiB();
        const double sweeps = static_cast<double>(sim.requestCount()) / 601;
        std::printf(
            "soak, monitor %s: %.0f sweeps in %.1f s, resident %ld KiB after the first, "
            "%ld KiB with the box full, %ld KiB at the end\n",
            monitor ? "on " : "off", sweeps, seconds(Clock::now() - t0), rssAfterFirst, rssFull,
            rssEnd);
        // Growth per line has a meaning only with the monitor on and a reading taken at the full
        // mark. KiB become bytes, spread over the requests since then: 10 KiB over 1024 requests
        // would show as 10 bytes.
        if (monitor && rssFull >= 0) {
            row("resident growth per line once the monitor box is full",
                static_cast<double>(rssEnd - rssFull) * 1024 /
                    static_cast<double>(sim.requestCount() - countFull),
                "bytes");
        }
        sim.stop();
    }
    return 0;
}
