// qm74.com --log under wine, as a user runs it in a console: its port COM1 is a
// pseudo-terminal on the Linux side where `ptyunit --frames` plays the unit (CH1 = n,
// CH2 = 1000 + n for its n-th request). The rows, the file and its continuation, the
// statuses, the file's lock, and the end on a console control event.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "consolestop.h"
#include "logmode.h"
#include "widetext.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kDeadlineMs = 60'000;
const std::string kHeader = "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL";

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& row) {
    std::vector<std::string> fields;
    std::istringstream in(row);
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    return fields;
}

// Rows from `first` on numbered on from `firstSample`, each a frame of the unit: its
// requests follow each other without a gap, so CH1 counts up by one.
void expectRows(const std::vector<std::string>& lines, std::size_t first, int firstSample) {
    ASSERT_GT(lines.size(), first);
    const int firstCh1 = std::stoi(fieldsOf(lines[first])[2]);
    for (std::size_t i = first; i < lines.size(); ++i) {
        const auto fields = fieldsOf(lines[i]);
        ASSERT_EQ(fields.size(), 10u) << lines[i];
        const int n = static_cast<int>(i - first);
        EXPECT_EQ(std::stoi(fields[0]), firstSample + n) << lines[i];
        EXPECT_EQ(std::stoi(fields[2]), firstCh1 + n) << lines[i];
        EXPECT_EQ(std::stoi(fields[3]), 1000 + firstCh1 + n) << lines[i];
        EXPECT_EQ(fields[1].size(), 23u) << lines[i];
    }
}

class LogConsole : public ::testing::Test {
  protected:
    struct Ended {
        DWORD status = 0;
        std::string out;
        std::string err;
    };

    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_folder =
            fs::path(temp) / ("qm74-logconsole-" + std::to_string(GetCurrentProcessId()) + "-" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
        fs::copy_file(QM74_CONSOLE_TWIN, m_folder / "qm74.com");
        fs::copy_file(QM74_WINDOW_PROGRAM, m_folder / "qm74.exe");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    static std::wstring commandLine(const std::vector<std::string>& args) {
        std::wstring line = L"qm74.com";
        for (const std::string& arg : args) {
            line += L" \"" + std::wstring(arg.begin(), arg.end()) + L"\"";
        }
        return line;
    }

    // Starts `qm74.com <args>` in the folder, its output and errors into files.
    // With `typed`, as typed at cmd's prompt: `qm74 <args>`, which cmd resolves.
    PROCESS_INFORMATION start(const std::vector<std::string>& args, const char* name,
                              DWORD flags = 0, bool typed = false) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const auto create = [&](const std::string& file) {
            return CreateFileW((m_folder / file).wstring().c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                               nullptr);
        };
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = create(std::string(name) + ".out");
        startup.hStdError = create(std::string(name) + ".err");
        std::wstring line = commandLine(args);
        if (typed) {
            line = L"cmd.exe /c qm74" + line.substr(line.find(L' '));
        }
        PROCESS_INFORMATION process{};
        const std::wstring program = (m_folder / "qm74.com").wstring();
        const bool started =
            CreateProcessW(typed ? nullptr : program.c_str(), line.data(), nullptr, nullptr, TRUE,
                           flags, nullptr, m_folder.wstring().c_str(), &startup, &process);
        EXPECT_TRUE(started) << GetLastError();
        CloseHandle(startup.hStdOutput);
        CloseHandle(startup.hStdError);
        return process;
    }
    Ended finish(PROCESS_INFORMATION process, const char* name) {
        Ended ended;
        if (WaitForSingleObject(process.hProcess, kDeadlineMs) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "qm74.com did not end in time";
            TerminateProcess(process.hProcess, 124);
            WaitForSingleObject(process.hProcess, kDeadlineMs);
        }
        GetExitCodeProcess(process.hProcess, &ended.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ended.out = fileText(m_folder / (std::string(name) + ".out"));
        ended.err = fileText(m_folder / (std::string(name) + ".err"));
        return ended;
    }
    Ended run(const std::vector<std::string>& args) { return finish(start(args, "run"), "run"); }
    // Waits until the file holds `text` at its start.
    bool fileBegins(const fs::path& path, const std::string& text) {
        for (DWORD waited = 0; waited < kDeadlineMs; waited += 100) {
            if (fileText(path).rfind(text, 0) == 0) {
                return true;
            }
            Sleep(100);
        }
        return false;
    }

    fs::path m_folder;
};

TEST_F(LogConsole, RowsGoToStandardOutputWithLineFeedsAlone) {
    const Ended ended = run({"--log", "COM1", "--interval", "1", "--samples", "5"});
    EXPECT_EQ(ended.status, 0u) << ended.err;
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(ended.out.find('\r'), std::string::npos);
    const auto lines = linesOf(ended.out);
    ASSERT_EQ(lines.size(), 6u) << ended.out;
    EXPECT_EQ(lines[0], kHeader);
    expectRows(lines, 1, 0);
}

// `qm74` typed at cmd's prompt is the console twin, not the window program beside it (which
// refuses --log): cmd waits for it and takes its status.
TEST_F(LogConsole, CmdTakesTheConsoleTwinForQm74) {
    const Ended rows = finish(
        start({"--log", "COM1", "--interval", "1", "--samples", "2"}, "cmd", 0, true), "cmd");
    EXPECT_EQ(rows.status, 0u) << rows.err;
    EXPECT_EQ(linesOf(rows.out).size(), 3u) << rows.out;
    const Ended refused = finish(start({"--log", "LPT1"}, "cmd", 0, true), "cmd");
    EXPECT_EQ(refused.status, 2u);
    EXPECT_NE(refused.err.find("qm74 --log: 'LPT1'"), std::string::npos) << refused.err;
}

// The second run continues the first one's file: no second header, numbering on.
TEST_F(LogConsole, AFileIsContinuedByTheNextRun) {
    const std::string log = (m_folder / "log.csv").string();
    for (int i = 0; i < 2; ++i) {
        const Ended ended =
            run({"--log", "COM1", "--interval", "2", "--out", log, "--samples", "3"});
        EXPECT_EQ(ended.status, 0u) << ended.err;
        EXPECT_EQ(ended.out, "");
        EXPECT_EQ(ended.err, "");
    }
    const std::string text = fileText(log);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 7u) << text;
    EXPECT_EQ(lines[0], kHeader);
    expectRows({lines.begin(), lines.begin() + 4}, 1, 0);
    expectRows({lines.begin() + 3, lines.end()}, 1, 3);
}

struct RefusalCase {
    const char* label;
    std::vector<std::string> args;
    DWORD status;
    const char* says;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class LogConsoleRefusal : public LogConsole, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LogConsoleRefusal, EndsWithItsStatusAndOneLine) {
    const RefusalCase& c = GetParam();
    std::ofstream(m_folder / "foreign.csv", std::ios::binary) << "time,value\n1,2\n";
    std::ofstream(m_folder / "pw.txt", std::ios::binary) << "s3cret\n";
    std::vector<std::string> args = {"--log"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ended ended = run(args);
    EXPECT_EQ(ended.status, c.status);
    const auto lines = linesOf(ended.err);
    ASSERT_EQ(lines.size(), 1u) << ended.err;
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(fileText(m_folder / "foreign.csv"), "time,value\n1,2\n");
    EXPECT_FALSE(fs::exists(m_folder / "new.csv")) << "a refused run leaves no file behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogConsoleRefusal,
    ::testing::Values(RefusalCase{"NotAPortName", {"LPT1"}, 2, "'LPT1' is not a port name"},
                      RefusalCase{"BadInterval", {"COM1", "--interval", "0"}, 2, "--interval"},
                      // Made by this test, the file is readable by every user (as wine shows a file
                      // of mode 644): no place for a password.
                      RefusalCase{"PasswordFileOthersMayRead",
                                  {"COM1", "--mqtt", "mqtt://bench1@127.0.0.1/lab",
                                   "--mqtt-password-file", "pw.txt"},
                                  2,
                                  "--mqtt-password-file pw.txt: other users may read it"},
                      RefusalCase{"ForeignFile", {"COM1", "--out", "foreign.csv"}, 2, "not a log"},
                      RefusalCase{"PortThatIsNotThere", {"COM5", "--out", "new.csv"}, 1, "COM5"}),
    [](const auto& info) { return std::string(info.param.label); });

// The port a name opens, with the unit on COM9 alone (its own CTest entry): COM1..COM7 go
// where ports.txt sends them, as the window's buttons do, and any other COMn is that port.
struct PortCase {
    const char* label;
    const char* portList;  // ports.txt; nullptr: none
    const char* port;
    DWORD status;
    const char* says;  // in the one error line; "" for a run without one
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.label; }

class LogPorts : public LogConsole, public ::testing::WithParamInterface<PortCase> {};

TEST_P(LogPorts, TheLogOpensThePortTheButtonOpens) {
    const PortCase& c = GetParam();
    if (c.portList != nullptr) {
        std::ofstream(m_folder / "ports.txt", std::ios::binary) << c.portList;
    }
    const Ended ended = run({"--log", c.port, "--interval", "1", "--samples", "3"});
    EXPECT_EQ(ended.status, c.status) << ended.err;
    if (c.status == 0) {
        EXPECT_EQ(ended.err, "");
        const auto lines = linesOf(ended.out);
        ASSERT_EQ(lines.size(), 4u) << ended.out;
        expectRows(lines, 1, 0);
    } else {
        EXPECT_EQ(ended.out, "");
        const auto lines = linesOf(ended.err);
        ASSERT_EQ(lines.size(), 1u) << ended.err;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogPorts,
                         ::testing::Values(PortCase{"MappedButton", "COM1=COM9\r\n", "COM1", 0, ""},
                                           PortCase{"BadLineOpensNothing", "COM1=COMX\r\n", "COM1",
                                                    1, "COM1: ports.txt line 1 'COM1=COMX'"},
                                           PortCase{"NoFileButtonItself", nullptr, "COM1", 1,
                                                    "cannot open COM1 (\\\\.\\COM1)"},
                                           PortCase{"PortBeyondTheButtons", nullptr, "COM9", 0, ""},
                                           PortCase{"LowerCase", "COM1=COM12\r\n", "com9", 0, ""},
                                           PortCase{"DevicePath", nullptr, "\\\\.\\COM9", 0, ""},
                                           PortCase{"DevicePathIsTheDeviceItself", "COM1=COM9\r\n",
                                                    "\\\\.\\COM1", 1, "(\\\\.\\COM1)"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Two runs, one file: the second is refused while the first holds it and leaves the file as
// it was; once the first has ended the next run continues the file.
TEST_F(LogConsole, ASecondRunOnTheFileIsRefusedWhileTheFirstHoldsIt) {
    const std::string log = (m_folder / "busy.csv").string();
    const PROCESS_INFORMATION first =
        start({"--log", "COM1", "--interval", "600", "--out", log}, "first");
    const bool rowWritten = fileBegins(log, kHeader + "\n0,");
    const std::string before = fileText(log);

    const Ended second = run({"--log", "COM2", "--out", log});
    TerminateProcess(first.hProcess, 0);
    finish(first, "first");
    ASSERT_TRUE(rowWritten) << before;
    EXPECT_EQ(second.status, 1u);
    EXPECT_EQ(second.err, "qm74 --log: " + log + " is in use by another run\r\n");
    EXPECT_EQ(fileText(log), before);

    const Ended again = run({"--log", "COM1", "--interval", "1", "--out", log, "--samples", "1"});
    EXPECT_EQ(again.status, 0u) << again.err;
    EXPECT_EQ(linesOf(fileText(log)).size(), 3u);
}

// Ctrl+Break in the console the run shares with this program ends it between rows with
// status 0, the port free for the next run. Wine 8 delivers no console control event to a
// program started from a pipe (nor in a console it allocates): there the test says so and
// skips; ConsoleStop's own tests show what the handler does.
TEST_F(LogConsole, CtrlBreakEndsTheRunBetweenRows) {
    const std::string log = (m_folder / "stopped.csv").string();
    const PROCESS_INFORMATION first = start({"--log", "COM1", "--interval", "600", "--out", log},
                                            "first", CREATE_NEW_PROCESS_GROUP);
    const bool rowWritten = fileBegins(log, kHeader + "\n0,");
    if (!rowWritten || !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, first.dwProcessId)) {
        const DWORD error = GetLastError();
        TerminateProcess(first.hProcess, 124);
        finish(first, "first");
        ASSERT_TRUE(rowWritten) << fileText(log);
        GTEST_SKIP() << "no console control event can be sent here (error " << error << ")";
    }
    const Ended ended = finish(first, "first");
    EXPECT_EQ(ended.status, 0u) << ended.err;
    EXPECT_EQ(ended.err, "");
    const auto lines = linesOf(fileText(log));
    ASSERT_EQ(lines.size(), 2u);
    expectRows(lines, 1, 0);
    EXPECT_EQ(run({"--log", "COM1", "--interval", "1", "--samples", "1"}).status, 0u);
}

struct InProcessRun {
    std::vector<std::string> args;
    fs::path dataFolder;
    int status = -1;
};

DWORD WINAPI runInProcess(void* context) {
    auto* run = static_cast<InProcessRun*>(context);
    run->status = runLogMode(run->args, run->dataFolder);
    return 0;
}

// What the handler does, end to end in this process where wine cannot send the event: the
// first Ctrl+C ends the run's wait at once, between rows, with status 0 and the port closed.
TEST_F(LogConsole, TheConsoleHandlersStopEndsTheRunWithThePortFree) {
    const std::string log = (m_folder / "handled.csv").string();
    InProcessRun inProcess{{"COM1", "--interval", "600", "--out", log}, m_folder};
    const HANDLE thread = CreateThread(nullptr, 0, runInProcess, &inProcess, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const bool rowWritten = fileBegins(log, kHeader + "\n0,");
    EXPECT_TRUE(ConsoleStop::onConsoleEvent(CTRL_C_EVENT));
    ASSERT_EQ(WaitForSingleObject(thread, kDeadlineMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    ASSERT_TRUE(rowWritten) << fileText(log);
    EXPECT_EQ(inProcess.status, 0);
    EXPECT_EQ(linesOf(fileText(log)).size(), 2u);
    EXPECT_EQ(run({"--log", "COM1", "--interval", "1", "--samples", "1"}).status, 0u);
}

// A console of this program's own, shared with the runs it starts: its input's mode, and
// its screen read back. Given up again at the end, since the runs of the other tests
// start without one.
class OwnConsole {
  public:
    // Wine gives a program started from a pipe a console without a screen: it is given up
    // for one that has one.
    OwnConsole() {
        FreeConsole();
        AllocConsole();
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const auto open = [&](const wchar_t* name) {
            return CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
        };
        m_input = open(L"CONIN$");
        m_screen = open(L"CONOUT$");
    }
    ~OwnConsole() {
        CloseHandle(m_input);
        CloseHandle(m_screen);
        FreeConsole();
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;

    bool opened() const {
        return m_input != INVALID_HANDLE_VALUE && m_screen != INVALID_HANDLE_VALUE;
    }
    HANDLE screenHandle() const { return m_screen; }
    DWORD inputMode() const {
        DWORD mode = 0;
        GetConsoleMode(m_input, &mode);
        return mode;
    }
    bool setInputMode(DWORD mode) const { return SetConsoleMode(m_input, mode) != FALSE; }
    // Every character on the screen up to the cursor's line.
    std::wstring screen() const {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(m_screen, &info)) {
            return {};
        }
        std::wstring text(static_cast<std::size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1),
                          L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(m_screen, text.data(), static_cast<DWORD>(text.size()),
                                    COORD{0, 0}, &read);
        text.resize(read);
        return text;
    }

  private:
    HANDLE m_input = INVALID_HANDLE_VALUE;
    HANDLE m_screen = INVALID_HANDLE_VALUE;
};

// Runs `qm74.com <args>` in this program's console, its errors on the console's screen and
// its rows into a file; its status.
PROCESS_INFORMATION startOnConsole(const fs::path& folder, const OwnConsole& console,
                                   const std::vector<std::string>& args) {
    std::wstring line = L"qm74.com";
    for (const std::string& arg : args) {
        line += L" \"" + toWide(arg) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = console.screenHandle();
    startup.hStdError = console.screenHandle();
    PROCESS_INFORMATION process{};
    const std::wstring program = (folder / "qm74.com").wstring();
    EXPECT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               folder.wstring().c_str(), &startup, &process))
        << GetLastError();
    return process;
}

DWORD waitForEnd(const PROCESS_INFORMATION& process) {
    if (WaitForSingleObject(process.hProcess, kDeadlineMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "qm74.com did not end in time";
        TerminateProcess(process.hProcess, 124);
        WaitForSingleObject(process.hProcess, kDeadlineMs);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// With QuickEdit on (Windows' default), a click in the console would hold every write to it:
// a run has it off, and the console has its own mode back when the run ends. An error line
// naming a path in Japanese reads right on the console's screen.
TEST_F(LogConsole, ARunInAConsoleHasQuickEditOffAndItsErrorsReadRightThere) {
    const OwnConsole console;
    ASSERT_TRUE(console.opened()) << GetLastError();
    const DWORD before = ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE |
                         ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    ASSERT_TRUE(console.setInputMode(before));
    ASSERT_EQ(console.inputMode(), before);

    const std::string log = (m_folder / "console.csv").string();
    const PROCESS_INFORMATION measuring = startOnConsole(
        m_folder, console, {"--log", "COM1", "--interval", "5", "--samples", "4", "--out", log});
    const bool rowWritten = fileBegins(log, kHeader + "\n0,");
    const DWORD during = console.inputMode();
    EXPECT_EQ(waitForEnd(measuring), 0u);
    ASSERT_TRUE(rowWritten) << fileText(log);
    EXPECT_EQ(during, before & ~DWORD(ENABLE_QUICK_EDIT_MODE));
    EXPECT_EQ(console.inputMode(), before);
    EXPECT_EQ(linesOf(fileText(log)).size(), 5u);

    const std::string missing =
        fromWide((m_folder / L"no such folder" / L"\u30C7\u30FC\u30BF.csv").wstring());
    const PROCESS_INFORMATION refused =
        startOnConsole(m_folder, console, {"--log", "COM1", "--out", missing});
    EXPECT_EQ(waitForEnd(refused), 1u);
    const std::wstring screen = console.screen();
    EXPECT_NE(screen.find(L"qm74 --log: "), std::wstring::npos) << fromWide(screen);
    EXPECT_NE(screen.find(L"\\no such folder\\\u30C7\u30FC\u30BF.csv"), std::wstring::npos)
        << fromWide(screen);
    EXPECT_EQ(console.inputMode(), before);
}

}  // namespace
