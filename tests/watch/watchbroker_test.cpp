// A bench and a watcher on a broker of the test's own: the bench's window (or its log) with
// the simulated unit, the watcher's window fed through the broker.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "broker.h"
#include "childprocess.h"
#include "madeupsystem.h"
#include "plot.h"
#include "pseudoterminal.h"
#include "publisher.h"
#include "qtapp.h"
#include "qtmessagepump.h"
#include "simunit.h"
#include "termiosport.h"
#include "tform1.h"
#include "windowpublisher.h"
#include "windowwatch.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs the application's events until `condition` holds; false after `timeout`.
bool whileEventsRun(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One window of the program, as it builds it, with its own data folder.
struct Window {
    Window(const fs::path& folder, const MadeUpSystem& system, MeasurementListener* listener,
           std::function<void(const QString&)> errorBox = {})
        : port(folder, system.roots()),
          form(
              state, port, pump,
              FormContext{
                  folder,
                  [] {},
                  errorBox ? errorBox
                           : [](const QString& message) { ADD_FAILURE() << message.toStdString(); },
                  system.roots(),
                  {},
                  listener}) {
        form.FormShow();
        form.CheckBox5->setChecked(true);  // one sweep
        form.CheckBox6->setChecked(true);  // the picture and its numbers saved
        form.Edit3->setText(QString::fromStdString((folder / "QM").string()));
        state.SamplingTime = 1;
    }
    std::string status() const { return form.Label3->text().toStdString(); }

    FormState state;
    TermiosPort port;
    QtMessagePump pump;
    TForm1 form;
};

enum class Moment { Start, MidSweep, BrokerRestarted };

void PrintTo(Moment m, std::ostream* os) {
    *os << (m == Moment::Start ? "Start" : m == Moment::MidSweep ? "MidSweep" : "BrokerRestarted");
}

class BenchAndWatcher : public ::testing::TestWithParam<Moment> {
  protected:
    void SetUp() override {
        testApp();
        for (const char* name : {"bench", "watcher", "broker"}) {
            fs::create_directory(path(name));
        }
    }
    fs::path path(const std::string& name) const { return m_folder.path() / name; }
    SimOptions unit() const {
        SimOptions options;
        options.folder = path("bench");
        options.names = {"COM2"};
        return options;
    }
    WatchConfig watchConfigFor(const Broker& broker) const {
        std::string error;
        const auto config = watchConfig(broker.url("lab/bench3"), {}, error);
        EXPECT_TRUE(config) << error;
        return *config;
    }

    TempFolder m_folder;
    MadeUpSystem m_system;
};

// After a sweep the watcher's picture's plot is the bench's, pixel for pixel, and so are its
// numbers: watched from the start, joined mid-sweep (from the column it joined on), or
// with the broker restarted mid-sweep (what the bench kept arrives, nothing drawn twice).
TEST_P(BenchAndWatcher, SeeTheSamePlot) {
    Broker broker(path("broker"));
    broker.start();
    std::ostringstream said;
    int status = 0;
    std::string error;
    const auto config = publishConfig({broker.url("lab/bench3"), "", ""}, error);
    ASSERT_TRUE(config) << error;
    const auto publisher = launchPublisher(*config, "qm74", said, status);
    ASSERT_TRUE(publisher);
    const auto listener = windowListener(publisher.get());
    SimUnit sim(unit());
    sim.start();
    Window bench(path("bench"), m_system, listener.get());
    Window watcher(path("watcher"), m_system, nullptr);
    WindowWatch watch(watcher.form, [&watcher](std::function<void()> call) {
        QMetaObject::invokeMethod(&watcher.form, std::move(call), Qt::QueuedConnection);
    });
    const auto startWatching = [&] {
        int watchStatus = 0;
        ASSERT_TRUE(watch.start(watchConfigFor(broker), said, watchStatus)) << said.str();
        ASSERT_TRUE(whileEventsRun(
            [&] { return watcher.status().find("connecting") == std::string::npos; }, 10s));
    };
    if (GetParam() == Moment::Start) {
        startWatching();
        // The bench's retained status, heard on subscribing.
        EXPECT_TRUE(whileEventsRun(
            [&] { return watcher.status().starts_with("bench3 @ 127.0.0.1: online since 20"); },
            10s))
            << watcher.status();
    } else {
        // A second into the sweep, from within the bench's own loop.
        QTimer::singleShot(1000, &watcher.form, [&] {
            if (GetParam() == Moment::MidSweep) {
                startWatching();
            } else {
                broker.stop();
                broker.start();
            }
        });
        if (GetParam() == Moment::BrokerRestarted) {
            startWatching();
        }
    }
    bench.form.dispatch(&TForm1::Button3Click);
    sim.stop();
    ASSERT_TRUE(fs::exists(path("bench") / "QM0.bmp"));
    ASSERT_TRUE(whileEventsRun([&] { return fs::exists(path("watcher") / "QM0.csv"); }, 20s))
        << said.str() << watcher.status();
    watch.stop();

    const QImage benchPicture(QString::fromStdString((path("bench") / "QM0.bmp").string()));
    const QImage watcherPicture(QString::fromStdString((path("watcher") / "QM0.bmp").string()));
    const std::string benchRows = readFile(path("bench") / "QM0.csv");
    const std::string watcherRows = readFile(path("watcher") / "QM0.csv");
    int firstColumn = 0;
    if (GetParam() == Moment::MidSweep) {
        // The watcher's rows are the bench's last ones.
        firstColumn = std::stoi(watcherRows.substr(watcherRows.find('\n') + 1));
        EXPECT_GT(firstColumn, 0);
        EXPECT_TRUE(benchRows.ends_with(watcherRows.substr(watcherRows.find('\n') + 1)));
    } else {
        EXPECT_EQ(watcherRows, benchRows);
    }
    // The first column joined draws its levels without an edge.
    const int fromX = kPlotLeft + (firstColumn == 0 ? 0 : firstColumn + 2);
    for (int y = kPlotTop; y < kPlotBottom; ++y) {
        for (int x = fromX; x <= kPlotRight + 1; ++x) {
            ASSERT_EQ(watcherPicture.pixel(x, y), benchPicture.pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(watcher.status(), "bench3 @ 127.0.0.1: データ読み込み中");
}

INSTANTIATE_TEST_SUITE_P(Moments, BenchAndWatcher,
                         ::testing::Values(Moment::Start, Moment::MidSweep,
                                           Moment::BrokerRestarted),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// A watcher cannot change the bench's measurement: START, STOP, RESET, the interval and the
// port buttons say so and do nothing, not even open a port here.
TEST_F(BenchAndWatcher, TheMeasuringButtonsAreRefused) {
    std::vector<std::string> boxes;
    SimUnit sim(unit());
    sim.start();
    Window watcher(path("bench"), m_system, nullptr,
                   [&boxes](const QString& message) { boxes.push_back(message.toStdString()); });
    std::ostringstream said;
    watcher.form.watchBench(std::make_unique<Watch>("bench3 @ broker.lab", said));
    const std::uint16_t interval = watcher.state.SamplingTime;
    for (const auto handler :
         {&TForm1::Button3Click, &TForm1::Button4Click, &TForm1::Button7Click,
          &TForm1::Button1Click, &TForm1::Button10Click, &TForm1::RadioButton10Click}) {
        watcher.form.dispatch(handler);
    }
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_EQ(boxes.front(),
              "This window watches a bench through the broker: START, STOP, RESET, the interval "
              "and the port act only at the bench itself.");
    EXPECT_EQ(watcher.state.SamplingTime, interval);
    EXPECT_EQ(sim.requestCount(), 0u);
    EXPECT_FALSE(watcher.port.isOpen());
    EXPECT_EQ(watcher.status(), "bench3 @ broker.lab: connecting to the broker");
    sim.stop();
}

class WatchedLog : public BenchAndWatcher {
  protected:
    void SetUp() override {
        BenchAndWatcher::SetUp();
        // The bench's log finds its port on the made-up system, not on this machine's devices.
        fs::copy_file(QM74_MADE_UP_PROGRAM, path("bench") / "qm74");
        m_env.push_back("QM74_MADE_UP_SYSTEM=" + m_system.folder().string());
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) {
                m_env.emplace_back(*e);
            }
        }
    }
    std::unique_ptr<ChildProcess> startLog(const Broker& broker, const std::string& prefix,
                                           const std::vector<std::string>& more) {
        std::vector<std::string> argv = {(path("bench") / "qm74").string(),
                                         "--log",
                                         "COM2",
                                         "--interval",
                                         "1",
                                         "--out",
                                         (path("bench") / (prefix + ".csv")).string(),
                                         "--mqtt",
                                         broker.url("lab/" + prefix)};
        argv.insert(argv.end(), more.begin(), more.end());
        return std::make_unique<ChildProcess>(argv, m_env, path(prefix + ".txt"));
    }
    std::vector<std::string> m_env;
};

// A bench that dies: the broker's last will says offline, and so does the watcher.
TEST_F(WatchedLog, ABenchKilledIsOffline) {
    Broker broker(path("broker"));
    broker.start();
    SimUnit sim(unit());
    sim.start();
    Window watcher(path("watcher"), m_system, nullptr);
    WindowWatch watch(watcher.form, [&watcher](std::function<void()> call) {
        QMetaObject::invokeMethod(&watcher.form, std::move(call), Qt::QueuedConnection);
    });
    std::ostringstream said;
    int status = 0;
    ASSERT_TRUE(watch.start(watchConfigFor(broker), said, status));
    ASSERT_TRUE(whileEventsRun(
        [&] {
            return watcher.status() == "bench3 @ 127.0.0.1: no bench has sent to this topic yet";
        },
        10s))
        << watcher.status();
    const auto bench = startLog(broker, "bench3", {});
    ASSERT_TRUE(whileEventsRun(
        [&] { return watcher.status() == "bench3 @ 127.0.0.1: データ読み込み中"; }, 10s))
        << watcher.status();
    ASSERT_TRUE(bench->signal(SIGKILL, 10s));
    EXPECT_TRUE(whileEventsRun(
        [&] { return watcher.status().starts_with("bench3 @ 127.0.0.1: offline since "); }, 10s))
        << watcher.status();
    // The log's samples went 601 to a sweep, each in its column.
    EXPECT_NE(watcher.form.rowAtColumn(0), nullptr);
    watch.stop();
    sim.stop();
    EXPECT_EQ(said.str(), "");
}

// qm74 --watch with a wildcard: the benches that have a status, one line each, and the end.
TEST_F(WatchedLog, TheBenchesUnderAWildcardAreListed) {
    Broker broker(path("broker"));
    broker.start();
    SimUnit sim(unit());
    sim.start();
    ASSERT_EQ(startLog(broker, "bench1", {"--samples", "3"})->wait(30s), 0);
    sim.stop();
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/lab/+";
    ASSERT_EQ(runToEnd({QM74_BINARY, "--watch", url}, m_env, path("list.txt"), 30s), 0);
    const std::string list = readFile(path("list.txt"));
    EXPECT_TRUE(list.starts_with("lab/bench1  offline, its run of 20")) << list;
    EXPECT_TRUE(list.ends_with(" ended\n")) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1) << list;
}

}  // namespace
