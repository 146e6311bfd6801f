// The real `qm74 --log ... --mqtt URL` as a child process against the simulated unit on a
// pseudo-terminal and a broker of the test's own.
#include "broker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "childprocess.h"
#include "madeupsystem.h"
#include "pseudoterminal.h"
#include "simunit.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::vector<std::string> kCsvNames = {"sample", "time", "ch1", "ch2", "ch1_V",
                                            "ch2_V",  "HH",   "HL",  "LH",  "LL"};

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The rows of a log, without its header.
QStringList csvRows(const fs::path& path) {
    QStringList lines = QString::fromStdString(readFile(path)).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty()) {
        lines.removeFirst();
    }
    return lines;
}

// Each sample once, as first seen, by run and sample as docs/mqtt.md tells subscribers:
// delivery is at least once.
std::vector<std::string> firstSightings(const std::vector<std::string>& payloads) {
    std::vector<std::string> result;
    std::map<std::pair<std::string, std::string>, bool> seen;
    for (const std::string& payload : payloads) {
        bool& sighted = seen[{jsonField(payload, "run"), jsonField(payload, "sample")}];
        if (!sighted) {
            sighted = true;
            result.push_back(payload);
        }
    }
    return result;
}

bool isTimeWithOffset(const std::string& text) {
    static const QRegularExpression time(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
    return time.match(QString::fromStdString(text)).hasMatch();
}

// Every row of the log has its message, in the same order, with the same numbers, the time
// with its zone's offset, the port, and the one run they all belong to.
void expectMessagesOfTheRows(const std::vector<std::string>& payloads, const QStringList& rows) {
    ASSERT_EQ(payloads.size(), static_cast<std::size_t>(rows.size()));
    const QRegularExpression offset(QStringLiteral(R"(^[+-]\d\d:\d\d$)"));
    const std::string run = payloads.empty() ? std::string() : jsonField(payloads.front(), "run");
    EXPECT_TRUE(payloads.empty() || isTimeWithOffset(run)) << run;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(',');
        ASSERT_EQ(fields.size(), 10);
        const std::string& json = payloads[static_cast<std::size_t>(i)];
        EXPECT_EQ(jsonField(json, "run"), run) << json;
        EXPECT_EQ(jsonField(json, "port"), "COM2");
        for (std::size_t f = 0; f < kCsvNames.size(); ++f) {
            const std::string value = jsonField(json, kCsvNames[f]);
            const std::string csv = fields[static_cast<int>(f)].toStdString();
            if (kCsvNames[f] == "time") {
                ASSERT_EQ(value.substr(0, csv.size()), csv) << json;
                ASSERT_TRUE(
                    offset.match(QString::fromStdString(value.substr(csv.size()))).hasMatch())
                    << json;
            } else {
                ASSERT_EQ(value, csv) << kCsvNames[f] << " in " << json;
            }
        }
    }
}

// Once the log has ended, each of its rows reaches `watcher` (first sightings, as delivery
// is at least once), exact and in order.
void expectEveryRowArrives(const Subscriber& watcher, const QStringList& rows) {
    ASSERT_TRUE(eventually(
        [&] {
            return firstSightings(watcher.payloads("lab/bench1/sample")).size() >=
                   static_cast<std::size_t>(rows.size());
        },
        10s));
    expectMessagesOfTheRows(firstSightings(watcher.payloads("lab/bench1/sample")), rows);
}

class LogToBroker : public ::testing::Test {
  protected:
    // The program finds its port on a made-up system, never on this machine's devices.
    void SetUp() override { fs::copy_file(QM74_MADE_UP_PROGRAM, path("qm74")); }

    SimOptions unit() const {
        SimOptions options;
        options.folder = m_folder.path();
        options.names = {"COM2"};
        return options;
    }

    // Starts `qm74 --log <args>` without a display, its output in out.txt and err.txt.
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = m_launch;
        if (argv.empty()) {
            argv = {path("qm74").string(), "--log"};
        }
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env{madeUpSystem()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 &&
                std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) {
                env.emplace_back(*e);
            }
        }
        m_program = std::make_unique<ChildProcess>(argv, env, path("out.txt"), path("err.txt"));
    }
    int ended(std::optional<int> status) {
        if (!status) {
            ADD_FAILURE() << "qm74 --log did not end in time";
        }
        return status.value_or(-1);
    }
    int finish() { return ended(m_program->wait(30s)); }
    int terminate() { return ended(m_program->terminate(30s)); }

    std::string err() const { return readFile(path("err.txt")); }
    fs::path path(const char* name) const { return m_folder.path() / name; }
    fs::path path(const std::string& name) const { return m_folder.path() / name; }
    // The environment setting that gives the program its made-up system.
    std::string madeUpSystem() const { return "QM74_MADE_UP_SYSTEM=" + m_system.folder().string(); }

    // A TLS broker whose certificate `ca` signed, with the user bench1 (its password in
    // bench1.pw for the program). The program trusts the CA "lab".
    Broker::Tls tlsBroker(const std::string& ca = "lab") const {
        return tlsBrokerFiles(m_folder.path(), ca, {{"bench1", "s3cret word"}});
    }
    // The options that publish to `broker`, over TLS when it was made by tlsBroker().
    std::vector<std::string> mqttOptions(const Broker& broker, bool tls) const {
        if (!tls) {
            return {"--mqtt", broker.url("lab/bench1")};
        }
        return {"--mqtt",
                broker.url("lab/bench1", "bench1"),
                "--mqtt-ca",
                path("lab.pem").string(),
                "--mqtt-password-file",
                path("bench1.pw").string()};
    }
    // Logs COM2 every `interval` tenths into log.csv, publishing to `broker`.
    void startPublishing(const char* interval, const Broker& broker, bool tls) {
        std::vector<std::string> args = {"COM2", "--interval", interval, "--out",
                                         path("log.csv").string()};
        const std::vector<std::string> options = mqttOptions(broker, tls);
        args.insert(args.end(), options.begin(), options.end());
        start(args);
    }
    SubscriberOptions watcherOptions(bool tls, std::string clientId = {}) const {
        if (!tls) {
            return {.clientId = std::move(clientId)};
        }
        return {.clientId = std::move(clientId),
                .user = "bench1",
                .password = "s3cret word",
                .caFile = path("lab.pem")};
    }

    // Readies what runs the log, the unit (started) at hand; the Linux program needs nothing.
    virtual void prepare(const SimOptions&) {}
    // The status of a run that ends by itself.
    virtual int finishRun() { return finish(); }
    // 20 samples over TLS, the lab's own CA given by --mqtt-ca and a password file: each
    // arrives, exact.
    void expectTlsRunWithTheLabsCa() {
        const auto p = [this](const char* name) { return path(name).string(); };
        Broker broker(m_folder.path(), tlsBroker());
        broker.start();
        Subscriber watcher(broker.port(), "lab/bench1/sample", watcherOptions(true));
        ASSERT_TRUE(watcher.waitSubscribed());
        SimUnit sim(unit());
        sim.start();
        prepare(unit());
        start({"COM2", "--interval", "1", "--samples", "20", "--out", p("log.csv"), "--mqtt",
               broker.url("lab/bench1", "bench1"), "--mqtt-ca", p("lab.pem"),
               "--mqtt-password-file", p("bench1.pw")});
        ASSERT_EQ(finishRun(), 0) << err();
        sim.stop();

        // The broker acknowledges a message before its subscriber has it.
        EXPECT_TRUE(watcher.waitFor("lab/bench1/sample", 20, 10s));
        expectMessagesOfTheRows(watcher.payloads("lab/bench1/sample"), csvRows(path("log.csv")));
        EXPECT_NE(err().find("20 of 20 samples delivered"), std::string::npos) << err();
    }

    TempFolder m_folder;
    MadeUpSystem m_system;
    std::unique_ptr<ChildProcess> m_program;
    std::vector<std::string> m_launch;  // what runs the log; empty: the Linux program
};

TEST_F(LogToBroker, EverySampleOfTheLogArrivesExactAndInOrder) {
    Broker broker(m_folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/#");
    ASSERT_TRUE(watcher.waitSubscribed());
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "1", "--samples", "300", "--out", path("log.csv").string(),
           "--mqtt", broker.url("lab/bench1")});
    ASSERT_EQ(finish(), 0) << err();
    sim.stop();

    ASSERT_TRUE(watcher.waitFor("lab/bench1/status", 2, 10s));
    const QStringList rows = csvRows(path("log.csv"));
    ASSERT_EQ(rows.size(), 300);
    expectMessagesOfTheRows(watcher.payloads("lab/bench1/sample"), rows);
    const auto statuses = watcher.payloads("lab/bench1/status");
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(jsonField(statuses[0], "status"), "online");
    EXPECT_EQ(jsonField(statuses[1], "status"), "offline");
    EXPECT_EQ(jsonField(statuses[1], "run"),
              jsonField(watcher.payloads("lab/bench1/sample").front(), "run"));
    EXPECT_TRUE(watcher.payloads("lab/bench1/event").empty());
    EXPECT_EQ(err(), "qm74 --log: MQTT: 300 of 300 samples delivered to the broker at 127.0.0.1:" +
                         std::to_string(broker.port()) + ", 0 not delivered\n");
}

// Two runs, each into a new file, both number their samples from 0: by run and sample a
// subscriber keeps both, where by sample alone the second would be taken for repeats.
TEST_F(LogToBroker, EachRunIsNamedSoThatASecondRunIsNoRepeatOfTheFirst) {
    Broker broker(m_folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/sample");
    ASSERT_TRUE(watcher.waitSubscribed());
    SimUnit sim(unit());
    sim.start();
    for (const char* out : {"first.csv", "second.csv"}) {
        start({"COM2", "--interval", "1", "--samples", "3", "--out", path(out).string(), "--mqtt",
               broker.url("lab/bench1")});
        ASSERT_EQ(finish(), 0) << err();
    }
    sim.stop();

    ASSERT_TRUE(watcher.waitFor("lab/bench1/sample", 6, 10s));
    const auto kept = firstSightings(watcher.payloads("lab/bench1/sample"));
    ASSERT_EQ(kept.size(), 6u);
    const std::vector<std::string> first(kept.begin(), kept.begin() + 3);
    const std::vector<std::string> second(kept.begin() + 3, kept.end());
    expectMessagesOfTheRows(first, csvRows(path("first.csv")));
    expectMessagesOfTheRows(second, csvRows(path("second.csv")));
    EXPECT_EQ(jsonField(second.front(), "sample"), "0");
    EXPECT_NE(jsonField(first.front(), "run"), jsonField(second.front(), "run"));
}

class LogToRestartedBroker : public LogToBroker, public ::testing::WithParamInterface<bool> {};

TEST_P(LogToRestartedBroker, GetsEverySampleOnceBack) {
    const bool tls = GetParam();
    Broker broker(m_folder.path(), tls ? std::optional(tlsBroker()) : std::nullopt);
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/sample", watcherOptions(tls, "watcher"));
    ASSERT_TRUE(watcher.waitSubscribed());
    SimUnit sim(unit());
    sim.start();
    // Ten samples a second.
    startPublishing("2", broker, tls);
    ASSERT_TRUE(eventually([&] { return csvRows(path("log.csv")).size() >= 10; }, 10s));
    broker.stop();
    const int rowsAtTheStop = static_cast<int>(csvRows(path("log.csv")).size());
    std::this_thread::sleep_for(3s);
    broker.start();
    // Once the publisher is back, samples flow again; then the log is ended.
    ASSERT_TRUE(eventually(
        [&] {
            return firstSightings(watcher.payloads("lab/bench1/sample")).size() >
                   static_cast<std::size_t>(rowsAtTheStop + 40);
        },
        30s))
        << err();
    EXPECT_EQ(terminate(), 0);
    sim.stop();

    const QStringList rows = csvRows(path("log.csv"));
    ASSERT_GT(rows.size(), rowsAtTheStop + 40);
    expectEveryRowArrives(watcher, rows);
    const std::string said = err();
    EXPECT_NE(said.find("lost the broker"), std::string::npos) << said;
    EXPECT_NE(said.find("connected to the broker"), std::string::npos) << said;
    EXPECT_NE(said.find(", 0 not delivered"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Transports, LogToRestartedBroker, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST_F(LogToBroker, StatusIsRetainedAndTheLastWillSaysOfflineAfterAKill) {
    Broker broker(m_folder.path());
    broker.start();
    // Subscribed before the program connects: it gets the status as it is published.
    Subscriber watcher(broker.port(), "lab/bench1/status");
    ASSERT_TRUE(watcher.waitSubscribed());
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "10", "--out", path("log.csv").string(), "--mqtt",
           broker.url("lab/bench1")});
    ASSERT_TRUE(watcher.waitFor("lab/bench1/status", 1, 10s)) << err();
    {
        // A watcher that comes once the broker has the status gets it as retained. (One that
        // subscribed before it was published gets it as a new message, not retained: the
        // measurement, and so the log's first row, does not wait for the broker.)
        Subscriber late(broker.port(), "lab/bench1/status");
        ASSERT_TRUE(late.waitFor("lab/bench1/status", 1, 10s));
        const auto seen = late.messages();
        EXPECT_EQ(jsonField(seen.front().payload, "status"), "online");
        EXPECT_TRUE(seen.front().retained);
    }
    EXPECT_EQ(ended(m_program->signal(SIGKILL, 10s)), 128 + SIGKILL);
    sim.stop();
    ASSERT_TRUE(watcher.waitFor("lab/bench1/status", 2, 10s));
    EXPECT_EQ(jsonField(watcher.payloads("lab/bench1/status").back(), "status"), "offline");

    Subscriber later(broker.port(), "lab/bench1/status");
    ASSERT_TRUE(later.waitFor("lab/bench1/status", 1, 10s));
    EXPECT_EQ(jsonField(later.messages().front().payload, "status"), "offline");
    EXPECT_TRUE(later.messages().front().retained);
}

// A broker that keeps nothing across its restart: only the program's own "online", published
// again on its new connection, can give a watcher that comes afterwards a retained status.
TEST_F(LogToBroker, AfterTheBrokerRestartsALateWatcherGetsTheStatusRetainedAgain) {
    Broker broker(m_folder.path(), std::nullopt, Broker::Persistence::None);
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/#");
    ASSERT_TRUE(watcher.waitSubscribed());
    SimUnit sim(unit());
    sim.start();
    startPublishing("2", broker, false);
    ASSERT_TRUE(watcher.waitFor("lab/bench1/status", 1, 10s)) << err();
    const std::string run = jsonField(watcher.payloads("lab/bench1/status").front(), "run");
    broker.stop();
    ASSERT_FALSE(fs::exists(path("mosquitto.db")));
    broker.start();
    // A sample the watcher gets from the restarted broker came over the program's new
    // connection, after the "online" the program sends first on it.
    const std::size_t samplesBefore = watcher.payloads("lab/bench1/sample").size();
    ASSERT_TRUE(eventually(
        [&] { return watcher.payloads("lab/bench1/sample").size() > samplesBefore; }, 30s))
        << err();

    Subscriber late(broker.port(), "lab/bench1/status");
    ASSERT_TRUE(late.waitFor("lab/bench1/status", 1, 10s)) << "no retained status";
    const Subscriber::Message status = late.messages().front();
    EXPECT_TRUE(status.retained) << status.payload;
    EXPECT_EQ(jsonField(status.payload, "status"), "online");
    EXPECT_EQ(jsonField(status.payload, "run"), run);
    EXPECT_EQ(terminate(), 0) << err();
    sim.stop();
}

TEST_F(LogToBroker, OverTlsWithTheLabsOwnCaAndAPassword) { expectTlsRunWithTheLabsCa(); }

// A broker whose certificate another CA signed: one line at once and no sample; once it is
// restarted with a certificate the program trusts, every sample of the run reaches it.
TEST_F(LogToBroker, ACertificateThatDoesNotVerifyIsSaidAtOnceAndARenewedOneIsUsed) {
    Broker broker(m_folder.path(), tlsBroker("other"));
    broker.start();
    SimUnit sim(unit());
    sim.start();
    startPublishing("5", broker, true);
    ASSERT_TRUE(eventually([&] { return err().find("does not verify") != std::string::npos; }, 5s))
        << err();
    // The lab's CA file was given: no word of the option.
    EXPECT_NE(err().find("qm74 --log: MQTT: the broker's certificate at 127.0.0.1:" +
                         std::to_string(broker.port()) +
                         " does not verify: unable to get local issuer certificate; the samples "
                         "are kept, trying again"),
              std::string::npos)
        << err();
    {
        // Trusting the other CA, a watcher sees that nothing has come.
        Subscriber nothing(
            broker.port(), "lab/bench1/#",
            {.user = "bench1", .password = "s3cret word", .caFile = path("other.pem")});
        ASSERT_TRUE(nothing.waitSubscribed());
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(nothing.messages().empty());
    }

    broker.stop();
    signBrokerCertificate(m_folder.path(), "lab");
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/sample", watcherOptions(true));
    ASSERT_TRUE(watcher.waitSubscribed());
    // The next tries come within 30 s of the renewal.
    ASSERT_TRUE(eventually([&] { return !watcher.payloads("lab/bench1/sample").empty(); }, 40s))
        << err();
    EXPECT_EQ(terminate(), 0);
    sim.stop();

    const QStringList rows = csvRows(path("log.csv"));
    expectEveryRowArrives(watcher, rows);
    EXPECT_NE(err().find("connected to the broker"), std::string::npos) << err();
    EXPECT_NE(err().find(", 0 not delivered"), std::string::npos) << err();
}

// A certificate that fails after one that worked is said again, as the first failure was.
TEST_F(LogToBroker, ACertificateThatFailsAgainAfterAGoodOneIsSaidAgain) {
    Broker broker(m_folder.path(), tlsBroker("other"));
    broker.start();
    SimUnit sim(unit());
    sim.start();
    startPublishing("5", broker, true);
    const auto failures = [this] {
        return QString::fromStdString(err()).count(QStringLiteral("does not verify"));
    };
    ASSERT_TRUE(eventually([&] { return failures() == 1; }, 10s)) << err();
    broker.stop();
    signBrokerCertificate(m_folder.path(), "lab");
    broker.start();
    ASSERT_TRUE(
        eventually([&] { return err().find("connected to the broker") != std::string::npos; }, 40s))
        << err();
    broker.stop();
    signBrokerCertificate(m_folder.path(), "other");
    broker.start();
    EXPECT_TRUE(eventually([&] { return failures() == 2; }, 20s)) << err();
    // Ended during a handshake that cannot succeed: the status is not what this checks.
    terminate();
    sim.stop();
}

// A certificate the lab's CA signed for 127.0.0.1 does not do for a broker reached as
// localhost: the name is checked as well as the signature.
TEST_F(LogToBroker, ACertificateForAnotherNameDoesNotVerify) {
    Broker broker(m_folder.path(), tlsBroker());
    broker.start();
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "5", "--out", path("log.csv").string(), "--mqtt",
           "mqtts://bench1@localhost:" + std::to_string(broker.port()) + "/lab/bench1", "--mqtt-ca",
           path("lab.pem").string(), "--mqtt-password-file", path("bench1.pw").string()});
    EXPECT_TRUE(eventually([&] { return err().find("does not verify") != std::string::npos; }, 5s))
        << err();
    // Ended while a handshake that cannot succeed is under way: the network thread is
    // joined and the run ends as any other.
    EXPECT_EQ(terminate(), 0);
    sim.stop();
    EXPECT_NE(err().find("does not verify: hostname mismatch"), std::string::npos) << err();
    EXPECT_NE(err().find(" 0 of "), std::string::npos) << err();
}

TEST_F(LogToBroker, ABrokerThatCannotBeReachedAtTheStartCostsTheMeasurementNothing) {
    SimUnit sim(unit());
    sim.start();
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/lab";
    start({"COM2", "--interval", "1", "--samples", "200", "--out", path("log.csv").string(),
           "--mqtt", url});
    ASSERT_EQ(finish(), 0) << err();
    sim.stop();

    EXPECT_EQ(csvRows(path("log.csv")).size(), 200);
    // The program's lines, without the runner's own (a fresh prefix is said).
    const QStringList lines = QString::fromStdString(err())
                                  .split('\n', Qt::SkipEmptyParts)
                                  .filter(QRegularExpression(QStringLiteral("^qm74 ")));
    ASSERT_EQ(lines.size(), 2) << err();
    EXPECT_TRUE(lines[0].contains("cannot be reached (Connection refused); measuring goes on"))
        << err();
    EXPECT_TRUE(lines[1].endsWith("0 of 200 samples delivered to the broker at " +
                                  QString::fromStdString(url.substr(7, url.size() - 11)) +
                                  ", 200 not delivered"))
        << err();
}

// A broker stand-in that takes connections (the kernel completes them) and never answers,
// as one behind a firewall or hung.
class SilentBroker {
  public:
    SilentBroker() : m_port(freeLoopbackPort()) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 4) != 0) {
            ADD_FAILURE() << "no silent broker: " << std::strerror(errno);
        }
    }
    ~SilentBroker() { ::close(m_fd); }
    SilentBroker(const SilentBroker&) = delete;
    SilentBroker& operator=(const SilentBroker&) = delete;
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port) + "/lab"; }

  private:
    std::uint16_t m_port;
    int m_fd = -1;
};

// The end with a broker that never answers: the port is free for the next program at once
// after the last row, and the goodbye ends within its 5 s whatever the network does.
TEST_F(LogToBroker, ABrokerThatNeverAnswersHoldsNeitherThePortNorTheEnd) {
    SilentBroker silent;
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "1", "--samples", "5", "--out", path("log.csv").string(), "--mqtt",
           silent.url()});
    ASSERT_TRUE(eventually([&] { return csvRows(path("log.csv")).size() == 5; }, 20s)) << err();
    const auto lastRow = std::chrono::steady_clock::now();
    // Another run on the same port, started at once, opens it and gets its sample.
    EXPECT_TRUE(eventually(
        [&] {
            ChildProcess other({path("qm74").string(), "--log", "COM2", "--interval", "1",
                                "--samples", "1", "--out", path("other.csv").string()},
                               {madeUpSystem()}, path("other.txt"));
            return other.wait(5s) == 0;
        },
        1s))
        << readFile(path("other.txt"));
    EXPECT_LT(std::chrono::steady_clock::now() - lastRow, 2s);
    EXPECT_EQ(ended(m_program->wait(8s)), 0) << "no end within the goodbye's 5 s";
    sim.stop();
    EXPECT_NE(err().find("0 of 5 samples delivered"), std::string::npos) << err();
}

// A run that cannot begin (a port that does not open) says so in one line and ends at
// once: no wait for the broker, no count of samples that never were.
TEST_F(LogToBroker, APortThatCannotBeOpenedEndsAtOnceInOneLine) {
    Broker broker(m_folder.path());
    broker.start();
    fs::create_symlink(m_folder.path() / "no-such-device", path("COM3"));
    start({"COM3", "--samples", "3", "--out", path("log.csv").string(), "--mqtt",
           broker.url("lab/bench1")});
    EXPECT_EQ(ended(m_program->wait(3s)), 1);
    const QStringList lines = QString::fromStdString(err()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << err();
    EXPECT_TRUE(lines[0].contains("COM3")) << err();
    EXPECT_FALSE(fs::exists(path("log.csv")));
}

// A broker that comes up after the start: standard error says once that the program is
// connected now, and the samples kept meanwhile arrive, each row of the log.
TEST_F(LogToBroker, ABrokerThatComesUpLaterGetsTheSamplesKeptMeanwhile) {
    Broker broker(m_folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/sample", {.clientId = "watcher"});
    ASSERT_TRUE(watcher.waitSubscribed());
    broker.stop();
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "2", "--out", path("log.csv").string(), "--mqtt",
           broker.url("lab/bench1")});
    ASSERT_TRUE(eventually(
        [&] {
            return err().find("cannot be reached") != std::string::npos &&
                   csvRows(path("log.csv")).size() >= 10;
        },
        10s))
        << err();
    broker.start();
    ASSERT_TRUE(
        eventually([&] { return err().find("connected to the broker") != std::string::npos; }, 30s))
        << err();
    const auto rowsAtTheConnection = static_cast<std::size_t>(csvRows(path("log.csv")).size());
    ASSERT_TRUE(eventually(
        [&] {
            return firstSightings(watcher.payloads("lab/bench1/sample")).size() >
                   rowsAtTheConnection + 10;
        },
        30s));
    EXPECT_EQ(terminate(), 0);
    sim.stop();

    const QStringList rows = csvRows(path("log.csv"));
    ASSERT_TRUE(eventually(
        [&] {
            return firstSightings(watcher.payloads("lab/bench1/sample")).size() >=
                   static_cast<std::size_t>(rows.size());
        },
        10s));
    expectMessagesOfTheRows(firstSightings(watcher.payloads("lab/bench1/sample")), rows);
    const QString said = QString::fromStdString(err());
    EXPECT_EQ(said.count(QStringLiteral("connected to the broker at 127.0.0.1:") +
                         QString::number(broker.port()) + '\n'),
              1)
        << err();
    EXPECT_EQ(said.count(QStringLiteral("cannot be reached")), 1) << err();
    EXPECT_TRUE(said.endsWith(", 0 not delivered\n")) << err();
}

struct RefusalCase {
    const char* label;
    std::vector<std::string> args;
    const char* says;  // found in the one line on standard error
    int status;        // 2: a bad argument, not tried again by the service; 1: tried again
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class MqttRefusal : public LogToBroker, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MqttRefusal, EndsBeforeTheFirstRequestWithOneLineAndTheStatusOfWhatFailed) {
    const RefusalCase& c = GetParam();
    std::ofstream(path("open-pw")) << "secret\n";
    ::chmod(path("open-pw").c_str(), 0644);
    std::ofstream(path("key-only.pem")) << "-----BEGIN PRIVATE KEY-----\nAAAA\n"
                                           "-----END PRIVATE KEY-----\n";
    fs::create_directory(path("ca-folder"));
    std::vector<std::string> args = {"COM2", "--samples", "3"};
    for (const std::string& a : c.args) {
        args.push_back(a.rfind("FOLDER/", 0) == 0 ? (m_folder.path() / a.substr(7)).string() : a);
    }
    SimUnit sim(unit());
    sim.start();
    start(args);
    EXPECT_EQ(finish(), c.status);
    sim.stop();

    const QStringList lines = QString::fromStdString(err()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << err();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.says))) << lines[0].toStdString();
    // What standard error says, a journal keeps.
    EXPECT_FALSE(lines[0].contains("s3cret")) << lines[0].toStdString();
    EXPECT_EQ(sim.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MqttRefusal,
    ::testing::Values(
        RefusalCase{"BadUrl", {"--mqtt", "mqtt//127.0.0.1/lab"}, "not an MQTT URL", 2},
        RefusalCase{"NoTopicPrefix", {"--mqtt", "mqtt://127.0.0.1"}, "no topic prefix", 2},
        RefusalCase{"TopicPrefixNotUtf8",
                    {"--mqtt", "mqtt://127.0.0.1/lab/b\xe4nk"},
                    "--mqtt URL: the topic prefix is not UTF-8 text",
                    2},
        RefusalCase{"UserNotUtf8",
                    {"--mqtt", "mqtt://b\xc3@127.0.0.1/lab"},
                    "--mqtt URL: the user name is not UTF-8 text",
                    2},
        RefusalCase{"PasswordInTheUrl",
                    {"--mqtt", "mqtt://bench1:s3cret@127.0.0.1/lab"},
                    "--mqtt URL: it holds a password",
                    2},
        RefusalCase{"PasswordOverPlainMqttToAnotherMachine",
                    {"--mqtt", "mqtt://u@192.0.2.1/lab", "--mqtt-password-file", "FOLDER/open-pw"},
                    "use mqtts://u@192.0.2.1/lab",
                    2},
        RefusalCase{"PasswordFileOthersMayRead",
                    {"--mqtt", "mqtt://u@127.0.0.1/lab", "--mqtt-password-file", "FOLDER/open-pw"},
                    "group or others may read it",
                    2},
        RefusalCase{"CaFileWithoutACertificate",
                    {"--mqtt", "mqtts://127.0.0.1/lab", "--mqtt-ca", "FOLDER/key-only.pem"},
                    "key-only.pem: holds no certificate",
                    2},
        RefusalCase{"CaFileAFolder",
                    {"--mqtt", "mqtts://127.0.0.1/lab", "--mqtt-ca", "FOLDER/ca-folder"},
                    "ca-folder: not a file",
                    2},
        RefusalCase{"CaFileMissing",
                    {"--mqtt", "mqtts://127.0.0.1/lab", "--mqtt-ca", "FOLDER/no-ca.pem"},
                    "no-ca.pem: No such file or directory",
                    1}),
    [](const auto& info) { return std::string(info.param.label); });

#ifdef QM74_WINDOWS_CONSOLE
// qm74.com --log under wine (its own prefix, a deadline), the unit's pseudo-terminal mapped
// as COM2: the same publishing in Windows' terms. One wine run per test; the file names are
// this machine's paths, which wine reaches through Z:, the current drive.
class WindowsLogToBroker : public LogToBroker {
  protected:
    static constexpr auto kWineRun = 150s;  // a fresh prefix under load takes a while

    // The runner's words before the program, with the unit (started) as COM2.
    std::vector<std::string> runner(const SimOptions& unit) const {
        const std::string pty = fs::read_symlink(unit.folder / "COM2").string();
        return {QM74_WINE_RUNNER, "--timeout", std::to_string(kWineRun.count()), "--com",
                "COM2=" + pty};
    }
    void prepare(const SimOptions& unit) override {
        m_launch = runner(unit);
        m_launch.insert(m_launch.end(), {"--", QM74_WINDOWS_CONSOLE, "--log"});
    }
    int finishRun() override { return ended(m_program->wait(kWineRun)); }
};

TEST_F(WindowsLogToBroker, EverySampleArrivesThroughA3sOutageAndTheEndSaysOffline) {
    Broker broker(m_folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/#", watcherOptions(false, "watcher"));
    ASSERT_TRUE(watcher.waitSubscribed());
    SimUnit sim(unit());
    sim.start();
    prepare(unit());
    // Twenty samples a second: the outage falls in the middle of the run.
    start({"COM2", "--interval", "1", "--samples", "150", "--out", path("log.csv").string(),
           "--mqtt", broker.url("lab/bench1")});
    ASSERT_TRUE(eventually([&] { return csvRows(path("log.csv")).size() >= 10; }, kWineRun))
        << err();
    broker.stop();
    std::this_thread::sleep_for(3s);
    broker.start();
    ASSERT_EQ(finishRun(), 0) << err();
    sim.stop();

    const QStringList rows = csvRows(path("log.csv"));
    ASSERT_EQ(rows.size(), 150);
    expectEveryRowArrives(watcher, rows);
    const std::string said = err();
    EXPECT_NE(said.find("lost the broker at 127.0.0.1:"), std::string::npos) << said;
    EXPECT_NE(said.find("connected to the broker"), std::string::npos) << said;
    EXPECT_NE(said.find("150 of 150 samples delivered to the broker at 127.0.0.1:" +
                        std::to_string(broker.port()) + ", 0 not delivered"),
              std::string::npos)
        << said;
    const auto statuses = watcher.payloads("lab/bench1/status");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(jsonField(statuses.front(), "status"), "online");
    EXPECT_EQ(jsonField(statuses.back(), "status"), "offline");
}

// Every process of the prefix killed at once (wineserver -k) after the first row: no
// goodbye, and the broker's last will says offline, retained.
TEST_F(WindowsLogToBroker, TheLastWillSaysOfflineWhenTheProgramIsKilled) {
    Broker broker(m_folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/status");
    ASSERT_TRUE(watcher.waitSubscribed());
    SimUnit sim(unit());
    sim.start();
    std::ofstream(path("kill.sh"))
        << "program=$1; csv=$2; shift 2\n"
           "wine \"$program\" --log \"$@\" &\n"
           "until grep -q '^0,' \"$csv\" 2>/dev/null; do sleep 0.1; done\n"
           "wineserver -k\n"
           "wait\n";
    m_launch = runner(unit());
    m_launch.insert(m_launch.end(), {"--script", path("kill.sh").string(), QM74_WINDOWS_CONSOLE,
                                     path("log.csv").string()});
    start({"COM2", "--interval", "10", "--out", path("log.csv").string(), "--mqtt",
           broker.url("lab/bench1")});
    finishRun();
    sim.stop();
    ASSERT_FALSE(csvRows(path("log.csv")).isEmpty()) << err();
    ASSERT_TRUE(watcher.waitFor("lab/bench1/status", 2, 10s)) << err();
    const auto statuses = watcher.payloads("lab/bench1/status");
    EXPECT_EQ(jsonField(statuses.front(), "status"), "online");
    EXPECT_EQ(jsonField(statuses.back(), "status"), "offline");
    EXPECT_EQ(err().find("samples delivered"), std::string::npos) << "no goodbye: " << err();

    Subscriber later(broker.port(), "lab/bench1/status");
    ASSERT_TRUE(later.waitFor("lab/bench1/status", 1, 10s));
    EXPECT_EQ(jsonField(later.messages().front().payload, "status"), "offline");
    EXPECT_TRUE(later.messages().front().retained);
}

// The lab's own CA with --mqtt-ca, and a password file only its owner may read (mode 600,
// which wine shows Windows as an access list of the user alone).
TEST_F(WindowsLogToBroker, OverTlsWithTheLabsOwnCaAndAPassword) { expectTlsRunWithTheLabsCa(); }

// Without --mqtt-ca the certificate store's roots are trusted, and the lab's CA is not among
// them: said in one line before the end, naming the option that trusts it, and nothing
// delivered.
TEST_F(WindowsLogToBroker, ACertificateTheStoreDoesNotTrustIsSaidAtOnce) {
    Broker broker(m_folder.path(), tlsBroker());
    broker.start();
    SimUnit sim(unit());
    sim.start();
    prepare(unit());
    const std::string where = "127.0.0.1:" + std::to_string(broker.port());
    start({"COM2", "--interval", "1", "--samples", "5", "--out", path("log.csv").string(), "--mqtt",
           "mqtts://" + where + "/lab/bench1"});
    ASSERT_EQ(finishRun(), 0) << err();
    sim.stop();

    // The program's lines, without the runner's own (a fresh prefix is said).
    const QStringList lines = QString::fromStdString(err())
                                  .split('\n', Qt::SkipEmptyParts)
                                  .filter(QRegularExpression(QStringLiteral("^qm74 ")));
    ASSERT_EQ(lines.size(), 2) << err();
    EXPECT_TRUE(lines[0].startsWith(QString::fromStdString(
        "qm74 --log: MQTT: the broker's certificate at " + where + " does not verify: ")))
        << err();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(
        " (--mqtt-ca FILE gives the broker's CA); the samples are kept, trying again")))
        << err();
    EXPECT_TRUE(lines[1].contains(QString::fromStdString(
        "0 of 5 samples delivered to the broker at " + where + ", 5 not delivered")))
        << err();
}
// The window (qm74.exe on a virtual display) with --mqtt: its status is online while it
// is open, and the last will says offline once every process of the prefix is killed.
TEST_F(WindowsLogToBroker, TheWindowPublishesItsStatus) {
    Broker broker(m_folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/status");
    ASSERT_TRUE(watcher.waitSubscribed());
    // A copy of its own: the window keeps its files beside it.
    fs::copy_file(QM74_WINDOWS_EXE, path("qm74.exe"));
    std::ofstream(path("window.sh")) << "program=$1; seen=$2; shift 2\n"
                                        "wine \"$program\" \"$@\" &\n"
                                        "until [ -e \"$seen\" ]; do sleep 0.1; done\n"
                                        "wineserver -k\n"
                                        "wait\n";
    m_launch = {"/usr/bin/xvfb-run",
                "-a",
                "-s",
                "-screen 0 1280x1024x24",
                QM74_WINE_RUNNER,
                "--timeout",
                std::to_string(kWineRun.count()),
                "--script",
                path("window.sh").string(),
                path("qm74.exe").string(),
                path("seen").string()};
    start({"--mqtt", broker.url("lab/bench1")});
    ASSERT_TRUE(watcher.waitFor("lab/bench1/status", 1, kWineRun)) << err();
    std::ofstream(path("seen")).put('\n');
    finishRun();
    ASSERT_TRUE(watcher.waitFor("lab/bench1/status", 2, 10s)) << err();
    const auto statuses = watcher.payloads("lab/bench1/status");
    EXPECT_EQ(jsonField(statuses.front(), "status"), "online");
    EXPECT_TRUE(isTimeWithOffset(jsonField(statuses.front(), "run"))) << statuses.front();
    EXPECT_EQ(jsonField(statuses.back(), "status"), "offline");
}
#endif

}  // namespace
