// The real `qm74 --log` as a child process without a display, against the simulated unit
// on a pseudo-terminal.
#include "logmode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "childprocess.h"
#include "madeupsystem.h"
#include "parrecord.h"
#include "pseudoterminal.h"
#include "settingsfile.h"
#include "simunit.h"
#include "unitrows.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const QString kHeader = QStringLiteral("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL");

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

QStringList linesOf(const std::string& text) {
    QStringList lines = QString::fromStdString(text).split('\n');
    EXPECT_TRUE(lines.back().isEmpty()) << "the last line has no line end";
    lines.removeLast();
    return lines;
}

// Checks rows [first, first + count) of the log against the unit's frames 0, 1, ...,
// numbered from `firstSample`.
void expectRowsOfTheUnit(const QStringList& rows, int first, int firstSample = 0) {
    const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)"));
    for (int i = first; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(',');
        ASSERT_EQ(fields.size(), 10) << rows[i].toStdString();
        ASSERT_TRUE(time.match(fields[1]).hasMatch()) << rows[i].toStdString();
        ASSERT_EQ(rows[i], expectedUnitRow(firstSample + i - first,
                                           static_cast<std::uint32_t>(i - first), fields[1]));
    }
}

class LogMode : public ::testing::Test {
  protected:
    void SetUp() override {
        // A copy of the program: the COMn links and the settings file live beside it.
        fs::copy_file(QM74_BINARY, m_folder.path() / "qm74");
    }
    SimOptions unit() const {
        SimOptions options;
        options.folder = m_folder.path();
        options.names = {"COM2"};
        return options;
    }

    // Starts `qm74 --log <args>` with no display, its output in out.txt and err.txt.
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {(m_folder.path() / "qm74").string(), "--log"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 &&
                std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
                std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) {
                env.emplace_back(*e);
            }
        }
        m_program = std::make_unique<ChildProcess>(argv, env, m_folder.path() / "out.txt",
                                                   m_folder.path() / "err.txt");
    }

    // The exit status, or -1 when the program has not ended by the deadline.
    int finish(std::chrono::milliseconds deadline = 20s) {
        return ended(m_program->wait(deadline));
    }
    // SIGTERM, then the exit status as finish() gives it.
    int terminate() { return ended(m_program->terminate(20s)); }

    std::string out() const { return readFile(m_folder.path() / "out.txt"); }
    std::string err() const { return readFile(m_folder.path() / "err.txt"); }
    fs::path path(const char* name) const { return m_folder.path() / name; }

    TempFolder m_folder;
    std::unique_ptr<ChildProcess> m_program;

  private:
    static int ended(std::optional<int> status) {
        if (!status) {
            ADD_FAILURE() << "qm74 --log did not end in time";
        }
        return status.value_or(-1);
    }
};

TEST_F(LogMode, WritesTheSamplesTheUnitSentAtTheStoredInterval) {
    ParRecordBytes record;
    record.fill('0');
    encodeSamplingTime(record, 2);
    ASSERT_TRUE(SaveSettings(path("qm74.par"), record));
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--samples", "12"});
    ASSERT_EQ(finish(), 0) << err();
    sim.stop();

    const QStringList lines = linesOf(out());
    ASSERT_EQ(lines.size(), 1 + 12);
    EXPECT_EQ(lines[0], kHeader);
    expectRowsOfTheUnit(lines, 1);
    EXPECT_EQ(err(), "");
    // One request per sample, each the stored interval's low byte; the file is left as it was.
    ASSERT_EQ(sim.requestCount(), 12u);
    for (const auto& request : sim.requests()) {
        EXPECT_EQ(request.byte, 2);
    }
    EXPECT_EQ(loadSettingsFile(path("qm74.par")), record);
}

TEST_F(LogMode, TimeOutsGoToStandardErrorWithoutRows) {
    SimOptions options = unit();
    options.silent = true;
    SimUnit sim(options);
    sim.start();
    start({"COM2", "--interval", "600", "--out", path("log.csv").string()});
    ASSERT_TRUE(eventually([&] { return !err().empty(); }, 8s));
    // The pass now waits out the rest of its minute; the signal ends that wait at once.
    EXPECT_EQ(terminate(), 0);
    sim.stop();

    EXPECT_EQ(readFile(path("log.csv")), kHeader.toStdString() + "\n");
    const QStringList problems = linesOf(err());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT[\d:.]{12} no reply$)"))
                    .match(problems[0])
                    .hasMatch())
        << problems[0].toStdString();
}

TEST_F(LogMode, ContinuesAnEarlierLogWithoutASecondHeader) {
    const std::string earlier = kHeader.toStdString() +
                                "\n0,2026-12-15T23:15:26.123,300,0,3.00,0.00,0,0,0,0\n"
                                "1,2026-12-15T23:15:26.223,300,0,3.00,0.00,0,0,0,0\n";
    std::ofstream(path("log.csv"), std::ios::binary) << earlier;
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "1", "--out", path("log.csv").string(), "--samples", "3"});
    ASSERT_EQ(finish(), 0) << err();
    sim.stop();

    const std::string text = readFile(path("log.csv"));
    ASSERT_EQ(text.substr(0, earlier.size()), earlier);
    const QStringList lines = linesOf(text);
    ASSERT_EQ(lines.size(), 3 + 3);
    expectRowsOfTheUnit(lines, 3, 2);
    EXPECT_EQ(out(), "");
}

TEST_F(LogMode, SigtermLeavesWholeRowsAndEndsWithStatusZero) {
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "1", "--out", path("log.csv").string()});
    ASSERT_TRUE(eventually([&] { return linesOf(readFile(path("log.csv"))).size() > 40; }, 10s));
    EXPECT_EQ(terminate(), 0);
    sim.stop();

    // Whole rows only, each one a sample the unit sent, and no answered request without its row.
    const QStringList lines = linesOf(readFile(path("log.csv")));
    EXPECT_EQ(lines[0], kHeader);
    expectRowsOfTheUnit(lines, 1);
    EXPECT_GE(static_cast<std::size_t>(lines.size() - 1) + 1, sim.requestCount());
    EXPECT_EQ(err(), "");
}

struct RefusalCase {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* says;  // found in the one line on standard error
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class LogRefusal : public LogMode, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LogRefusal, EndsAtOnceWithOneLine) {
    const RefusalCase& c = GetParam();
    std::ofstream(path("foreign.csv"), std::ios::binary) << "time,value\n1,2\n";
    fs::create_symlink(path("no-such-device"), path("COM5"));
    SimUnit sim(unit());
    sim.start();
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
        if (a == "FOLDER/foreign.csv") {
            a = path("foreign.csv").string();
        }
    }
    start(args);
    EXPECT_EQ(finish(), c.status);
    sim.stop();

    const QStringList lines = linesOf(err());
    ASSERT_EQ(lines.size(), 1) << err();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.says))) << lines[0].toStdString();
    EXPECT_EQ(sim.requestCount(), 0u);
    EXPECT_EQ(readFile(path("foreign.csv")), "time,value\n1,2\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogRefusal,
    ::testing::Values(
        RefusalCase{"ForeignFile", {"COM2", "--out", "FOLDER/foreign.csv"}, 2, "not a log"},
        RefusalCase{"PortThatCannotBeOpened", {"COM5"}, 1, "COM5"},
        RefusalCase{"BadInterval", {"COM2", "--interval", "601"}, 2, "--interval"},
        RefusalCase{"NoPort", {"--samples", "3"}, 2, "port"}),
    [](const auto& info) { return std::string(info.param.label); });

// COM1 falls back to ttyS0, which the made-up kernel names its console: a pseudo-terminal
// here, so that a byte written to it would show.
TEST(LogModeConsole, RefusesWithStatusOneWithoutWritingToIt) {
    MadeUpSystem system;
    TempFolder folder;
    PseudoTerminal console;
    system.nodeLink("ttyS0", console.slavePath());
    system.commandLine("console=ttyS0,115200n8");
    testing::internal::CaptureStderr();
    EXPECT_EQ(runLogMode({"COM1", "--samples", "1"}, folder.path(), system.roots()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qm74: cannot open COM1 (" + (system.dev() / "ttyS0").string() + " -> " +
                  console.slavePath() + "): it is the system console\n");
    EXPECT_TRUE(console.receiveAvailable().empty());
}

}  // namespace
