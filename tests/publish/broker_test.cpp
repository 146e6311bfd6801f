// The real `qm74 --log ... --mqtt URL` as a child process against the simulated unit on a
// pseudo-terminal and a broker of the test's own.
#include "broker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "childprocess.h"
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

// Each sample once, as first seen: delivery is at least once.
std::vector<std::string> firstSightings(const std::vector<std::string>& payloads) {
    std::vector<std::string> result;
    std::map<std::string, bool> seen;
    for (const std::string& payload : payloads) {
        if (!seen[jsonField(payload, "sample")]) {
            seen[jsonField(payload, "sample")] = true;
            result.push_back(payload);
        }
    }
    return result;
}

// Every row of the log has its message, in the same order, with the same numbers, the time
// with its zone's offset, and the port.
void expectMessagesOfTheRows(const std::vector<std::string>& payloads, const QStringList& rows) {
    ASSERT_EQ(payloads.size(), static_cast<std::size_t>(rows.size()));
    const QRegularExpression offset(QStringLiteral(R"(^[+-]\d\d:\d\d$)"));
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(',');
        ASSERT_EQ(fields.size(), 10);
        const std::string& json = payloads[static_cast<std::size_t>(i)];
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

class LogToBroker : public ::testing::Test {
  protected:
    void SetUp() override { fs::copy_file(QM74_BINARY, path("qm74")); }

    SimOptions unit() const {
        SimOptions options;
        options.folder = m_folder.path();
        options.names = {"COM2"};
        return options;
    }

    // Starts `qm74 --log <args>` without a display, its output in out.txt and err.txt.
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {path("qm74").string(), "--log"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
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

    TempFolder m_folder;
    std::unique_ptr<ChildProcess> m_program;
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
    EXPECT_EQ(watcher.payloads("lab/bench1/status"),
              (std::vector<std::string>{"online", "offline"}));
    EXPECT_TRUE(watcher.payloads("lab/bench1/event").empty());
    EXPECT_EQ(err(), "qm74 --log: MQTT: 300 of 300 samples delivered to the broker at 127.0.0.1:" +
                         std::to_string(broker.port()) + ", 0 not delivered\n");
}

TEST_F(LogToBroker, ABrokerThatIsAwayForAWhileGetsEverySampleOnceBack) {
    Broker broker(m_folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/sample", {.clientId = "watcher"});
    ASSERT_TRUE(watcher.waitSubscribed());
    SimUnit sim(unit());
    sim.start();
    // Ten samples a second.
    start({"COM2", "--interval", "2", "--out", path("log.csv").string(), "--mqtt",
           broker.url("lab/bench1")});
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
        30s));
    EXPECT_EQ(terminate(), 0);
    sim.stop();

    const QStringList rows = csvRows(path("log.csv"));
    ASSERT_GT(rows.size(), rowsAtTheStop + 40);
    ASSERT_TRUE(eventually(
        [&] {
            return firstSightings(watcher.payloads("lab/bench1/sample")).size() >=
                   static_cast<std::size_t>(rows.size());
        },
        10s));
    expectMessagesOfTheRows(firstSightings(watcher.payloads("lab/bench1/sample")), rows);
    const std::string said = err();
    EXPECT_NE(said.find("lost the broker"), std::string::npos) << said;
    EXPECT_NE(said.find("connected to the broker"), std::string::npos) << said;
    EXPECT_NE(said.find(", 0 not delivered"), std::string::npos) << said;
}

TEST_F(LogToBroker, StatusIsRetainedAndTheLastWillSaysOfflineAfterAKill) {
    Broker broker(m_folder.path());
    broker.start();
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "10", "--out", path("log.csv").string(), "--mqtt",
           broker.url("lab/bench1")});
    {
        // A watcher that comes later gets the retained status.
        ASSERT_TRUE(eventually([&] { return !csvRows(path("log.csv")).isEmpty(); }, 10s));
        Subscriber late(broker.port(), "lab/bench1/status");
        ASSERT_TRUE(late.waitFor("lab/bench1/status", 1, 10s));
        const auto seen = late.messages();
        EXPECT_EQ(seen.front().payload, "online");
        EXPECT_TRUE(seen.front().retained);
    }
    Subscriber watcher(broker.port(), "lab/bench1/status");
    ASSERT_TRUE(watcher.waitFor("lab/bench1/status", 1, 10s));
    EXPECT_EQ(ended(m_program->signal(SIGKILL, 10s)), 128 + SIGKILL);
    sim.stop();
    ASSERT_TRUE(watcher.waitFor("lab/bench1/status", 2, 10s));
    EXPECT_EQ(watcher.payloads("lab/bench1/status").back(), "offline");

    Subscriber later(broker.port(), "lab/bench1/status");
    ASSERT_TRUE(later.waitFor("lab/bench1/status", 1, 10s));
    EXPECT_EQ(later.messages().front().payload, "offline");
    EXPECT_TRUE(later.messages().front().retained);
}

// Runs a command of the test (openssl, mosquitto_passwd) to its end within 30 s.
void run(const std::vector<std::string>& command, const fs::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    ASSERT_EQ(runToEnd(command, env, output, 30s), 0)
        << command.front() << ": " << readFile(output);
}

TEST_F(LogToBroker, OverTlsWithTheLabsOwnCaAndAPassword) {
    // A CA, a broker certificate it signed for 127.0.0.1, and a user with a password.
    const auto p = [this](const char* name) { return path(name).string(); };
    const std::string ossl = "/usr/bin/openssl";
    run({ossl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=Test lab CA", "-keyout", p("ca.key"), "-out", p("ca.pem")},
        path("openssl.txt"));
    run({ossl, "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
         p("broker.key"), "-out", p("broker.csr")},
        path("openssl.txt"));
    std::ofstream(path("san.ext")) << "subjectAltName=IP:127.0.0.1\n";
    run({ossl, "x509", "-req", "-in", p("broker.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
         "-CAcreateserial", "-days", "2", "-extfile", p("san.ext"), "-out", p("broker.pem")},
        path("openssl.txt"));
    run({"/usr/bin/mosquitto_passwd", "-b", "-c", p("passwd"), "bench1", "s3cret word"},
        path("passwd.txt"));
    std::ofstream(path("pw")) << "s3cret word\n";
    ::chmod(p("pw").c_str(), 0600);

    Broker broker(m_folder.path(), Broker::Tls{path("ca.pem"), path("broker.pem"),
                                               path("broker.key"), path("passwd")});
    broker.start();
    Subscriber watcher(broker.port(), "lab/bench1/sample",
                       {.user = "bench1", .password = "s3cret word", .caFile = path("ca.pem")});
    ASSERT_TRUE(watcher.waitSubscribed());
    SimUnit sim(unit());
    sim.start();
    const std::string url =
        "mqtts://bench1@127.0.0.1:" + std::to_string(broker.port()) + "/lab/bench1";
    start({"COM2", "--interval", "1", "--samples", "20", "--out", p("log.csv"), "--mqtt", url,
           "--mqtt-ca", p("ca.pem"), "--mqtt-password-file", p("pw")});
    ASSERT_EQ(finish(), 0) << err();
    sim.stop();

    // The broker acknowledges a message before its subscriber has it.
    EXPECT_TRUE(watcher.waitFor("lab/bench1/sample", 20, 10s));
    expectMessagesOfTheRows(watcher.payloads("lab/bench1/sample"), csvRows(path("log.csv")));
    EXPECT_NE(err().find("20 of 20 samples delivered"), std::string::npos) << err();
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
    const QStringList lines = QString::fromStdString(err()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << err();
    EXPECT_TRUE(lines[0].contains("cannot be reached (Connection refused); measuring goes on"))
        << err();
    EXPECT_TRUE(lines[1].endsWith("0 of 200 samples delivered to the broker at " +
                                  QString::fromStdString(url.substr(7, url.size() - 11)) +
                                  ", 200 not delivered"))
        << err();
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
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class MqttRefusal : public LogToBroker, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MqttRefusal, EndsWithStatusTwoAndOneLine) {
    const RefusalCase& c = GetParam();
    std::ofstream(path("open-pw")) << "secret\n";
    ::chmod(path("open-pw").c_str(), 0644);
    std::vector<std::string> args = {"COM2", "--samples", "3"};
    for (const std::string& a : c.args) {
        args.push_back(a.rfind("FOLDER/", 0) == 0 ? (m_folder.path() / a.substr(7)).string() : a);
    }
    SimUnit sim(unit());
    sim.start();
    start(args);
    EXPECT_EQ(finish(), 2);
    sim.stop();

    const QStringList lines = QString::fromStdString(err()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << err();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.says))) << lines[0].toStdString();
    EXPECT_EQ(sim.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MqttRefusal,
    ::testing::Values(
        RefusalCase{"BadUrl", {"--mqtt", "mqtt//127.0.0.1/lab"}, "not an MQTT URL"},
        RefusalCase{"NoTopicPrefix", {"--mqtt", "mqtt://127.0.0.1"}, "no topic prefix"},
        RefusalCase{"PasswordFileOthersMayRead",
                    {"--mqtt", "mqtt://u@127.0.0.1/lab", "--mqtt-password-file", "FOLDER/open-pw"},
                    "group or others may read it"},
        RefusalCase{"MissingCaFile",
                    {"--mqtt", "mqtts://127.0.0.1/lab", "--mqtt-ca", "FOLDER/no-ca.pem"},
                    "no-ca.pem"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
