// The real `qm74 --log` as a child process without a display, against the simulated unit
// on a pseudo-terminal.
#include "logmode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
#include "localhours.h"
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

class LogMode : public ::testing::Test {
  protected:
    void SetUp() override {
        // A copy of the program: the COMn links and the settings file live beside it. It
        // finds ports on a made-up system, never on the machine's own devices.
        fs::copy_file(QM74_MADE_UP_PROGRAM, m_folder.path() / "qm74");
    }
    SimOptions unit() const {
        SimOptions options;
        options.folder = m_folder.path();
        options.names = {"COM2"};
        return options;
    }

    // Starts `qm74 --log <args>` with no display in the test time zone, its output in
    // out.txt and err.txt.
    void start(const std::vector<std::string>& args) {
        m_hours.emplace();
        std::vector<std::string> argv = {program(), "--log"};
        argv.insert(argv.end(), args.begin(), args.end());
        m_program = std::make_unique<ChildProcess>(argv, environment(), m_folder.path() / "out.txt",
                                                   m_folder.path() / "err.txt");
    }
    // Another run of `qm74 --log <args>` beside the first, to its end; its status.
    int runAnother(const std::vector<std::string>& args, const char* output) {
        std::vector<std::string> argv = {program(), "--log"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess other(argv, environment(), path(output));
        return ended(other.wait(20s));
    }
    std::string program() const { return (m_folder.path() / "qm74").string(); }
    std::vector<std::string> environment() const {
        std::vector<std::string> env{"QM74_MADE_UP_SYSTEM=" + m_system.folder().string()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 &&
                std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
                std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "TZ=", 3) != 0) {
                env.emplace_back(*e);
            }
        }
        env.push_back(std::string("TZ=") + kTestTimeZone);
        return env;
    }

    // The exit status, or -1 when the program has not ended by the deadline.
    int finish(std::chrono::milliseconds deadline = 20s) {
        return ended(m_program->wait(deadline));
    }
    // SIGTERM, then the exit status as finish() gives it.
    int terminate() { return ended(m_program->terminate(20s)); }

    // Checks rows [first, end) of the log against the unit's frames 0, 1, ..., numbered from
    // `firstSample`, each stamped with the local date and hour of its run.
    void expectRowsOfTheUnit(const QStringList& rows, int first, int firstSample = 0) const {
        const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)"));
        for (int i = first; i < rows.size(); ++i) {
            const QStringList fields = rows[i].split(',');
            ASSERT_EQ(fields.size(), 10) << rows[i].toStdString();
            ASSERT_TRUE(time.match(fields[1]).hasMatch()) << rows[i].toStdString();
            ASSERT_TRUE(ranHours().holds(fields[1]));
            ASSERT_EQ(rows[i], expectedUnitRow(firstSample + i - first,
                                               static_cast<std::uint32_t>(i - first), fields[1]));
        }
    }
    // The hours from the start of the program to the end of its run.
    const LocalHours& ranHours() const { return m_hours.value(); }

    std::string out() const { return readFile(m_folder.path() / "out.txt"); }
    std::string err() const { return readFile(m_folder.path() / "err.txt"); }
    fs::path path(const char* name) const { return m_folder.path() / name; }

    TempFolder m_folder;
    MadeUpSystem m_system;
    std::unique_ptr<ChildProcess> m_program;

    int ended(std::optional<int> status) {
        if (!status) {
            ADD_FAILURE() << "qm74 --log did not end in time";
        }
        if (m_hours) {
            m_hours->end();
        }
        return status.value_or(-1);
    }

  private:
    std::optional<LocalHours> m_hours;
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
    EXPECT_TRUE(ranHours().holds(problems[0]));
}

// A unit whose replies lack their sync byte: each one is said on standard error, and only
// the frames that follow make rows, numbered from 0.
TEST_F(LogMode, RepliesWithoutTheSyncByteGoToStandardErrorWithoutRows) {
    PseudoTerminal unitPort;
    unitPort.linkAs(m_folder.path(), "COM2");
    start({"COM2", "--interval", "1", "--samples", "2"});
    for (std::uint8_t request = 0; request < 5; ++request) {
        ASSERT_EQ(unitPort.receive(1, 10s).size(), 1u) << err();
        unitPort.send(request < 3
                          ? std::vector<std::uint8_t>(7, 0x11)
                          : std::vector<std::uint8_t>{0x55, 0x01, 0x64, 0x00, 0x0A, request, 0x0A});
    }
    ASSERT_EQ(finish(), 0) << err();

    const QStringList rows = linesOf(out());
    ASSERT_EQ(rows.size(), 1 + 2);
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("0,"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("1,"))) << rows[2].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral(",0,1,0,0"))) << "the fifth reply's levels";
    const QStringList problems = linesOf(err());
    ASSERT_EQ(problems.size(), 3) << err();
    for (const QString& problem : problems) {
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT[\d:.]{12} no sync byte$)"))
                .match(problem)
                .hasMatch())
            << problem.toStdString();
        EXPECT_TRUE(ranHours().holds(problem));
    }
}

// Against the clock, with loose bounds: a loaded machine delays a request, but the tick
// catches up, so the mean spacing over a run stays put; a slip in counting ticks would
// halve it and turn a slow reply into a time-out.
struct PacingCase {
    const char* label;
    const char* interval;
    std::chrono::milliseconds replyDelay;
    int samples;
    std::chrono::milliseconds shortest;  // bounds of the mean time from request to request
    std::chrono::milliseconds longest;
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.label; }

class LogPacing : public LogMode, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(LogPacing, RequestsFollowTheIntervalAndSlowRepliesAreSamples) {
    const PacingCase& c = GetParam();
    SimOptions options = unit();
    options.delay = c.replyDelay;
    SimUnit sim(options);
    sim.start();
    start({"COM2", "--interval", c.interval, "--samples", std::to_string(c.samples)});
    ASSERT_EQ(finish(30s), 0) << err();
    sim.stop();

    EXPECT_EQ(err(), "");
    const QStringList lines = linesOf(out());
    ASSERT_EQ(lines.size(), 1 + c.samples);
    expectRowsOfTheUnit(lines, 1);
    const std::vector<RequestRecord> requests = sim.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.samples));
    const auto mean = (requests.back().time - requests.front().time) / (c.samples - 1);
    EXPECT_GE(mean, c.shortest);
    EXPECT_LE(mean, c.longest);
}

INSTANTIATE_TEST_SUITE_P(Clock, LogPacing,
                         ::testing::Values(
                             // The interval less one tick: 0.9 s.
                             PacingCase{"IntervalTen", "10", 0ms, 6, 800ms, 1200ms},
                             // Well inside the 5 s the reply wait allows.
                             PacingCase{"ReplyAfterThreeSeconds", "1", 3000ms, 2, 2900ms, 4500ms}),
                         [](const auto& info) { return std::string(info.param.label); });

// An earlier log: the header and `rows` rows, numbered from 0.
std::string earlierLog(int rows) {
    std::string text = kHeader.toStdString() + "\n";
    for (int i = 0; i < rows; ++i) {
        text += std::to_string(i) + ",2026-12-15T23:15:26.123,300,0,3.00,0.00,0,0,0,0\n";
    }
    return text;
}

struct ContinuationCase {
    const char* label;
    int rows;            // whole rows in the earlier log
    std::string ending;  // what follows them in the file
    bool lineEndAdded;   // the last row lacked its line end
    bool header = true;  // false: rows only, as `copytruncate` leaves a log
};

void PrintTo(const ContinuationCase& c, std::ostream* os) { *os << c.label; }

class LogContinuation : public LogMode, public ::testing::WithParamInterface<ContinuationCase> {};

// The new rows follow the earlier log's real last row, numbered on from it, without a
// second header or a blank line; a row cut short by a kill is taken away first.
TEST_P(LogContinuation, NumbersOnFromTheLastWholeRow) {
    const ContinuationCase& c = GetParam();
    const std::size_t headerLength = c.header ? 0 : static_cast<std::size_t>(kHeader.size()) + 1;
    std::string earlier = earlierLog(c.rows).substr(headerLength);
    if (c.lineEndAdded) {
        earlier.pop_back();
    }
    std::ofstream(path("log.csv"), std::ios::binary) << earlier << c.ending;
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "1", "--out", path("log.csv").string(), "--samples", "3"});
    ASSERT_EQ(finish(), 0) << err();
    sim.stop();

    const std::string text = readFile(path("log.csv"));
    const std::string kept = earlierLog(c.rows).substr(headerLength);
    ASSERT_EQ(text.substr(0, kept.size()), kept);
    const QStringList lines = linesOf(text);
    const int headerLines = c.header ? 1 : 0;
    ASSERT_EQ(lines.size(), headerLines + c.rows + 3);
    expectRowsOfTheUnit(lines, headerLines + c.rows, c.rows);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogContinuation,
    ::testing::Values(
        ContinuationCase{"TwoRows", 2, "", false},
        ContinuationCase{"HundredsOfRows", 400, "", false},
        ContinuationCase{"HundredsOfRowsTheLastCutShort", 400, "400,2026-12-15T2", false},
        ContinuationCase{"HeaderAndARowCutShort", 0, "0,20", false},
        ContinuationCase{"HundredsOfRowsWithoutAFinalLineEnd", 400, "", true},
        ContinuationCase{"RowsWithoutAHeaderAsCopytruncateLeavesThem", 2000, "", false, false},
        ContinuationCase{"RowsWithoutAHeaderTheLastCutShort", 3, "3,2026-12", false, false}),
    [](const auto& info) { return std::string(info.param.label); });

class LogSignal : public LogMode, public ::testing::WithParamInterface<int> {};

// SIGTERM (systemctl stop), SIGHUP (a closed terminal) and a first Ctrl+C all end the run
// between rows with status 0.
TEST_P(LogSignal, LeavesWholeRowsAndEndsWithStatusZero) {
    SimUnit sim(unit());
    sim.start();
    start({"COM2", "--interval", "1", "--out", path("log.csv").string()});
    ASSERT_TRUE(eventually([&] { return linesOf(readFile(path("log.csv"))).size() > 40; }, 10s));
    EXPECT_EQ(ended(m_program->signal(GetParam(), 20s)), 0);
    sim.stop();

    // Whole rows only, each one a sample the unit sent, and no answered request without its row.
    const QStringList lines = linesOf(readFile(path("log.csv")));
    EXPECT_EQ(lines[0], kHeader);
    expectRowsOfTheUnit(lines, 1);
    EXPECT_GE(static_cast<std::size_t>(lines.size() - 1) + 1, sim.requestCount());
    EXPECT_EQ(err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, LogSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A run started with a stop signal ignored (`nohup`, a script's background job) keeps it
// ignored: closing the shell does not end the night's run; SIGTERM still does.
struct IgnoredSignalCase {
    const char* label;
    std::vector<std::string> wrapper;  // starts the program with the signal ignored
    int signal;
};

void PrintTo(const IgnoredSignalCase& c, std::ostream* os) { *os << c.label; }

class LogIgnoredSignal : public LogMode, public ::testing::WithParamInterface<IgnoredSignalCase> {};

TEST_P(LogIgnoredSignal, LivesThroughItAndEndsOnSigterm) {
    const IgnoredSignalCase& c = GetParam();
    SimUnit sim(unit());
    sim.start();
    std::vector<std::string> argv = c.wrapper;
    for (const std::string& arg :
         {program(), std::string("--log"), std::string("COM2"), std::string("--interval"),
          std::string("1"), std::string("--out"), path("log.csv").string()}) {
        argv.push_back(arg);
    }
    m_program =
        std::make_unique<ChildProcess>(argv, environment(), path("out.txt"), path("err.txt"));
    ASSERT_TRUE(eventually([&] { return linesOf(readFile(path("log.csv"))).size() > 10; }, 10s));
    ASSERT_EQ(m_program->signal(c.signal, 1s), std::nullopt);
    const auto rowsAfterTheSignal = linesOf(readFile(path("log.csv"))).size();
    EXPECT_TRUE(eventually(
        [&] { return linesOf(readFile(path("log.csv"))).size() > rowsAfterTheSignal + 5; }, 10s));
    EXPECT_EQ(terminate(), 0);
    sim.stop();
    EXPECT_EQ(linesOf(readFile(path("log.csv")))[0], kHeader);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogIgnoredSignal,
                         ::testing::Values(IgnoredSignalCase{"Nohup", {"/usr/bin/nohup"}, SIGHUP},
                                           IgnoredSignalCase{
                                               "ScriptWithInterruptIgnored",
                                               {"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\""},
                                               SIGINT}),
                         [](const auto& info) { return std::string(info.param.label); });

// Ctrl+C while the output takes nothing more (a reader that stopped reading): the first
// cannot end the run inside the write, the second ends the program at once, by the signal
// itself, as a shell and its user expect of Ctrl+C.
TEST_F(LogMode, ASecondCtrlCInAWriteThatDoesNotReturnEndsTheProgramByTheSignal) {
    SimOptions options = unit();
    options.lineRate = false;
    SimUnit sim(options);
    sim.start();
    const fs::path fifo = path("stuck");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The smallest pipe, so that it fills after a few rows.
    const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);

    m_program = std::make_unique<ChildProcess>(
        std::vector<std::string>{program(), "--log", "COM2", "--interval", "1"}, environment(),
        fifo, path("err.txt"));
    const auto queued = [reader] {
        int count = 0;
        return ::ioctl(reader, FIONREAD, &count) == 0 ? count : 0;
    };
    // Full: no further row fits.
    ASSERT_TRUE(eventually([&] { return queued() > capacity - 100; }, 10s)) << queued();
    std::this_thread::sleep_for(200ms);

    EXPECT_FALSE(m_program->signal(SIGINT, 500ms).has_value())
        << "the first Ctrl+C ended the program inside a write that does not return";
    const std::optional<int> status = m_program->signal(SIGINT, 10s);
    ::close(reader);
    sim.stop();
    ASSERT_TRUE(status.has_value()) << "the second Ctrl+C did not end the program";
    EXPECT_EQ(m_program->killedBy(), SIGINT);
}

// `qm74 --log COM2 | head -n 3`: the reader going away ends the run as SIGTERM does, and
// the port is free for the next run.
TEST_F(LogMode, AClosedOutputEndsTheRunWithStatusZero) {
    SimUnit sim(unit());
    sim.start();
    const std::string pipeline = "set -o pipefail; \"$0\" --log COM2 --interval 1 | head -n 3";
    ChildProcess shell({"/bin/bash", "-c", pipeline, program()}, environment(), path("out.txt"),
                       path("err.txt"));
    EXPECT_EQ(ended(shell.wait(20s)), 0) << err();
    EXPECT_EQ(linesOf(out()).size(), 3);
    EXPECT_EQ(err(), "");

    EXPECT_EQ(runAnother({"COM2", "--interval", "1", "--samples", "1"}, "again.txt"), 0)
        << readFile(path("again.txt"));
    sim.stop();
}

// One file, two runs: the second is refused before it touches its port, and the file stays
// as the first left it.
TEST_F(LogMode, ASecondRunOnTheSameFileIsRefused) {
    SimOptions silent = unit();
    silent.silent = true;
    SimUnit first(silent);
    first.start();
    SimOptions other = unit();
    other.names = {"COM3"};
    SimUnit second(other);
    second.start();
    const std::string earlier = earlierLog(3);
    std::ofstream(path("log.csv"), std::ios::binary) << earlier;
    start({"COM2", "--interval", "600", "--out", path("log.csv").string()});
    ASSERT_TRUE(first.waitForRequests(1, 10s));

    EXPECT_EQ(runAnother({"COM3", "--out", path("log.csv").string()}, "second.txt"), 1);
    const QStringList lines = linesOf(readFile(path("second.txt")));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("in use by another run")))
        << lines[0].toStdString();
    EXPECT_EQ(second.requestCount(), 0u);
    EXPECT_EQ(readFile(path("log.csv")), earlier);

    EXPECT_EQ(terminate(), 0);
    first.stop();
    second.stop();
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
    const std::string junk = earlierLog(2) + "garbage\n";
    std::ofstream(path("junk.csv"), std::ios::binary) << junk;
    // Rows without a header are continued only when every line is one.
    const std::string row = earlierLog(1).substr(static_cast<std::size_t>(kHeader.size()) + 1);
    const std::string notAllRows = row + "a note\n" + row;
    std::ofstream(path("rows.csv"), std::ios::binary) << notAllRows;
    fs::create_symlink(path("no-such-device"), path("COM5"));
    SimUnit sim(unit());
    sim.start();
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
        if (a.rfind("FOLDER/", 0) == 0) {
            a = path(a.substr(7).c_str()).string();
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
    EXPECT_EQ(readFile(path("junk.csv")), junk);
    EXPECT_EQ(readFile(path("rows.csv")), notAllRows);
    EXPECT_FALSE(fs::exists(path("new.csv"))) << "a refused run leaves no file behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogRefusal,
    ::testing::Values(
        RefusalCase{"ForeignFile", {"COM2", "--out", "FOLDER/foreign.csv"}, 2, "not a log"},
        RefusalCase{"JunkLastLine", {"COM2", "--out", "FOLDER/junk.csv"}, 2, "last line"},
        RefusalCase{
            "RowsWithALineBetweenThem", {"COM2", "--out", "FOLDER/rows.csv"}, 2, "not a log"},
        RefusalCase{
            "PortThatCannotBeOpenedForANewFile", {"COM5", "--out", "FOLDER/new.csv"}, 1, "COM5"},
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
