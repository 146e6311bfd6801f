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
#include "feedmessage.h"
#include "madeupsystem.h"
#include "plot.h"
#include "pseudoterminal.h"
#include "publisher.h"
#include "publishmessage.h"
#include "qtapp.h"
#include "qtmessagepump.h"
#include "seriallabel.h"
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

// What happens a second into the sweep: the watcher starts then, the broker is restarted,
// or a message over 64 KiB comes on the bench's sample topic.
enum class Moment { Start, MidSweep, BrokerRestarted, OversizedMessage };

struct Feed {
    Moment moment;
    bool tls = false;  // mqtts, the bench and the watcher each with a user and a password file
};

void PrintTo(const Feed& f, std::ostream* os) {
    *os << (f.moment == Moment::Start             ? "Start"
            : f.moment == Moment::MidSweep        ? "MidSweep"
            : f.moment == Moment::BrokerRestarted ? "BrokerRestarted"
                                                  : "OversizedMessage")
        << (f.tls ? "OverTls" : "");
}

// The users of a TLS broker, each password also in <user>.pw beside the broker's files.
const std::vector<BrokerUser> kUsers = {{"bench3", "bench's word"}, {"watcher3", "watcher's word"}};

// A sample of another run, padded to one byte over 64 KiB: were it read, the watcher would
// leave the bench's run for it.
std::string oversizedSample() {
    std::string json;
    appendSampleJson(json, "2000-01-01T00:00:00.000+00:00", SampleRow{5, {}, 300, 300, 0b1111},
                     "COM2", nullptr);
    json.insert(json.size() - 1, std::string(kLargestFeedMessage + 1 - json.size(), ' '));
    return json;
}

// A folder each for the bench, the watcher and the broker.
class BrokerFolders : public ::testing::Test {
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
    // The options of `user` for `broker`: over TLS the lab's CA and the user's password file.
    PublishArguments brokerOptions(const Broker& broker, const std::string& user, bool tls) const {
        if (!tls) {
            return {broker.url("lab/bench3"), "", ""};
        }
        return {broker.url("lab/bench3", user), path("broker/lab.pem").string(),
                path("broker/" + user + ".pw").string()};
    }
    WatchConfig watchConfigFor(const Broker& broker, bool tls = false) const {
        std::string error;
        PublishArguments options = brokerOptions(broker, "watcher3", tls);
        const auto config = watchConfig(std::exchange(options.url, {}), options, error);
        EXPECT_TRUE(config) << error;
        return *config;
    }

    TempFolder m_folder;
    MadeUpSystem m_system;
};

class BenchAndWatcher : public BrokerFolders, public ::testing::WithParamInterface<Feed> {};

// After a sweep the watcher's picture's plot is the bench's, pixel for pixel, and so are its
// numbers: watched from the start, joined mid-sweep (from the column it joined on), with
// the broker restarted mid-sweep (what the bench kept arrives, nothing drawn twice), or
// with a message over 64 KiB among the samples (said once, counted, never drawn), over
// plain MQTT or TLS with a password.
TEST_P(BenchAndWatcher, SeeTheSamePlot) {
    const Feed feed = GetParam();
    Broker broker(path("broker"), feed.tls
                                      ? std::optional(tlsBrokerFiles(path("broker"), "lab", kUsers))
                                      : std::nullopt);
    broker.start();
    std::ostringstream said;
    int status = 0;
    std::string error;
    const auto config = publishConfig(brokerOptions(broker, "bench3", feed.tls), error);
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
        ASSERT_TRUE(watch.start(watchConfigFor(broker, feed.tls), said, watchStatus)) << said.str();
        ASSERT_TRUE(whileEventsRun(
            [&] { return watcher.status().find("connecting") == std::string::npos; }, 10s));
    };
    if (feed.moment == Moment::Start) {
        startWatching();
        // The bench's retained status, heard on subscribing.
        EXPECT_TRUE(whileEventsRun(
            [&] { return watcher.status().starts_with("bench3 @ 127.0.0.1: online since 20"); },
            10s))
            << watcher.status();
    } else {
        // A second into the sweep, from within the bench's own loop.
        QTimer::singleShot(1000, &watcher.form, [&] {
            if (feed.moment == Moment::MidSweep) {
                startWatching();
            } else if (feed.moment == Moment::BrokerRestarted) {
                broker.stop();
                broker.start();
            } else {
                // Twice: said once, counted each time.
                std::ofstream(path("oversized.json"), std::ios::binary) << oversizedSample();
                for (int i = 0; i < 2; ++i) {
                    EXPECT_EQ(
                        runToEnd({"/usr/bin/mosquitto_pub", "-p", std::to_string(broker.port()),
                                  "-h", "127.0.0.1", "-q", "1", "-t", "lab/bench3/sample", "-f",
                                  path("oversized.json").string()},
                                 {}, path("mosquitto_pub.txt"), 10s),
                        0)
                        << readFile(path("mosquitto_pub.txt"));
                }
            }
        });
        if (feed.moment != Moment::MidSweep) {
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
    if (feed.moment == Moment::MidSweep) {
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
    // The watcher has no serial line: its label is gone, and the status line, which names
    // the bench and the broker, runs across its place.
    EXPECT_GT(serialLineInk(benchPicture), 0);
    EXPECT_EQ(serialLineInk(watcherPicture), 0);
    if (feed.moment == Moment::OversizedMessage) {
        EXPECT_EQ(said.str(),
                  "qm74 --watch: lab/bench3/sample: a message larger than 64 KiB, dropped "
                  "unread; such messages are ignored and counted\n"
                  "qm74 --watch: 2 messages ignored in all\n");
    } else {
        EXPECT_EQ(said.str().find("ignored"), std::string::npos) << said.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, BenchAndWatcher,
                         ::testing::Values(Feed{Moment::Start}, Feed{Moment::MidSweep},
                                           Feed{Moment::BrokerRestarted},
                                           Feed{Moment::OversizedMessage},
                                           Feed{Moment::Start, true},
                                           Feed{Moment::BrokerRestarted, true}),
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

class WatchedLog : public BrokerFolders {
  protected:
    void SetUp() override {
        BrokerFolders::SetUp();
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

struct Refusal {
    const char* label;
    const char* brokerCa;  // the CA that signed the broker's certificate
    bool givenTheLabsCa;   // --mqtt-ca lab.pem; else the system's store is trusted
    bool rightPassword;
    const char* says;  // the one line after "qm74 --watch: MQTT: ", WHERE the broker
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

class WatcherRefused : public WatchedLog, public ::testing::WithParamInterface<Refusal> {};

// qm74 --watch over TLS that cannot log in says why in one line, once, whatever the tries
// after it: a certificate that does not verify (naming --mqtt-ca when the system's store was
// used), or the broker's refusal of the password.
TEST_P(WatcherRefused, SaysWhyOnceInOneLine) {
    const Refusal& r = GetParam();
    Broker broker(path("broker"), tlsBrokerFiles(path("broker"), r.brokerCa, kUsers));
    broker.start();
    if (!r.rightPassword) {
        std::ofstream(path("broker/watcher3.pw")) << "bench's word\n";
    }
    std::vector<std::string> argv = {(path("bench") / "qm74").string(), "--watch",
                                     broker.url("lab/bench3", "watcher3"), "--mqtt-password-file",
                                     path("broker/watcher3.pw").string()};
    if (r.givenTheLabsCa) {
        argv.insert(argv.end(), {"--mqtt-ca", path("broker/lab.pem").string()});
    }
    // The window's settings and Qt's runtime files in folders of the test's own.
    std::vector<std::string> env = m_env;
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        fs::create_directory(path(folder));
        fs::permissions(path(folder), fs::perms::owner_all);
        env.push_back(std::string(folder) + "=" + path(folder).string());
    }
    ChildProcess watcher(argv, env, path("watcher.txt"));
    // A second try comes a second after the first.
    ASSERT_TRUE(eventually(
        [&] {
            return QString::fromStdString(readFile(path("broker/broker.log")))
                       .count(QStringLiteral("New connection from 127.0.0.1")) >= 2;
        },
        20s))
        << readFile(path("broker/broker.log"));
    EXPECT_EQ(watcher.terminate(10s), 0);
    std::string line = std::string("qm74 --watch: MQTT: ") + r.says + "; trying again\n";
    line.replace(line.find("WHERE"), 5, "127.0.0.1:" + std::to_string(broker.port()));
    EXPECT_EQ(readFile(path("watcher.txt")), line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatcherRefused,
    ::testing::Values(
        // The broker sends its CA along (OpenSSL builds the chain from its own CA file).
        Refusal{"SystemStore", "lab", false, true,
                "the broker's certificate at WHERE does not verify: self-signed certificate in "
                "certificate chain (--mqtt-ca FILE gives the broker's CA)"},
        Refusal{"AnotherCa", "other", true, true,
                "the broker's certificate at WHERE does not verify: unable to get local issuer "
                "certificate"},
        Refusal{"WrongPassword", "lab", true, false,
                "the broker at WHERE refused the connection (Not authorized)"}),
    [](const auto& info) { return std::string(info.param.label); });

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
