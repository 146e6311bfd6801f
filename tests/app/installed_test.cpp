// The installed program as an ordinary user: installed into a temporary prefix, started
// as "nobody" with a throwaway home. It keeps its files in ~/.config/qm74 and writes
// nothing beside itself. Root is needed to become another user (CI runs as root).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "childprocess.h"
#include "pseudoterminal.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry under `root` with its size, to show that nothing was added or changed.
std::set<std::string> snapshot(const fs::path& root) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto size = entry.is_regular_file() ? entry.file_size() : 0;
        entries.insert(fs::relative(entry.path(), root).string() + " " + std::to_string(size));
    }
    return entries;
}

// The command of a unit's ExecStart= line for the instance given, with what systemd
// replaces there: %i, and $$ for a dollar sign. Words are split at blanks outside single
// quotes, which go.
std::vector<std::string> execStart(const std::string& unit, const std::string& instance) {
    std::istringstream lines(unit);
    std::string line;
    while (std::getline(lines, line) && line.rfind("ExecStart=", 0) != 0) {
    }
    // The service manager's specifiers: the instance and a percent sign; any other is not
    // tried here.
    std::string command;
    const std::string given = line.substr(std::string("ExecStart=").size());
    for (std::size_t at = 0; at < given.size(); ++at) {
        if (given.compare(at, 2, "$$") == 0) {
            command += '$';
            ++at;
        } else if (given[at] != '%') {
            command += given[at];
        } else if (given.compare(at, 2, "%i") == 0) {
            command += instance;
            ++at;
        } else if (given.compare(at, 2, "%%") == 0) {
            command += '%';
            ++at;
        } else {
            ADD_FAILURE() << given.substr(at, 2) << ": a specifier not tried here";
        }
    }
    std::vector<std::string> words(1);
    bool quoted = false;
    for (const char c : command) {
        if (c == '\'') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    return words;
}

class InstalledProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to run the program as another user";
        }
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        m_uid = nobody->pw_uid;
        m_gid = nobody->pw_gid;

        fs::permissions(m_root.path(), fs::perms(0755));
        m_prefix = m_root.path() / "prefix";
        m_home = m_root.path() / "home";
        m_runtime = m_root.path() / "run";
        m_log = m_root.path() / "log";
        for (const auto& folder : {m_home, m_runtime}) {
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms(0700));
            ASSERT_EQ(::chown(folder.c_str(), m_uid, m_gid), 0);
        }
        ASSERT_EQ(runToEnd({QM74_CMAKE, "--install", QM74_BUILD_DIR, "--prefix", m_prefix.string()},
                           {"PATH=/usr/bin:/bin"}, m_log, 120s),
                  0)
            << readFile(m_log);
        m_installed = snapshot(m_prefix);
        m_folder = m_home / ".config" / "qm74";
    }

    // Starts an installed program as nobody on Qt's offscreen platform.
    std::unique_ptr<ChildProcess> startAsNobody(const std::string& program,
                                                std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), (m_prefix / "bin" / program).string());
        return runAsNobody(arguments, {"PATH=/usr/bin:/bin"});
    }

    // Runs a command as nobody, with the installed programs' folder first in the PATH, as
    // the user's service manager would for a package installed under the prefix.
    std::unique_ptr<ChildProcess> runAsService(const std::vector<std::string>& arguments,
                                               std::vector<std::string> environment = {}) {
        environment.push_back("PATH=" + (m_prefix / "bin").string() + ":/usr/bin:/bin");
        return runAsNobody(arguments, environment);
    }

    std::unique_ptr<ChildProcess> runAsNobody(const std::vector<std::string>& arguments,
                                              std::vector<std::string> environment) {
        environment.insert(environment.end(),
                           {"HOME=" + m_home.string(), "XDG_RUNTIME_DIR=" + m_runtime.string(),
                            "QT_QPA_PLATFORM=offscreen"});
        // The sanitizer build's settings reach its installed programs too.
        for (const auto& setting : sanitizerEnvironment()) {
            environment.push_back(setting);
        }
        return std::make_unique<ChildProcess>(
            awayFromSerialDevices(asUser(m_uid, m_gid, arguments)), environment, m_log);
    }

    TempFolder m_root;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    fs::path m_prefix, m_home, m_runtime, m_log, m_folder;
    std::set<std::string> m_installed;
};

TEST_F(InstalledProgram, KeepsItsFilesInTheUsersConfigurationFolder) {
    auto help = startAsNobody("qm74", {"--help"});
    ASSERT_EQ(help->wait(30s), 0) << readFile(m_log);
    EXPECT_NE(readFile(m_log).find("\n  " + m_folder.string() + "\n"), std::string::npos)
        << readFile(m_log);

    // The first start writes the settings, recording COM1, in a folder of the user's own.
    auto first = startAsNobody("qm74");
    EXPECT_TRUE(eventually([&] { return readFile(m_folder / "qm74.par").size() == 30; }, 30s))
        << readFile(m_log);
    EXPECT_EQ(first->terminate(10s), 0);
    EXPECT_EQ(readFile(m_folder / "qm74.par").substr(0, 1), "1");
    struct stat st {};
    ASSERT_EQ(::stat(m_folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, m_uid);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The simulated unit links itself there and takes its links away when it ends.
    auto sim = startAsNobody("qm74-sim");
    EXPECT_TRUE(eventually([&] { return fs::is_symlink(m_folder / "COM7"); }, 30s))
        << readFile(m_log);
    EXPECT_TRUE(fs::is_symlink(m_folder / "COM1"));
    EXPECT_EQ(sim->terminate(10s), 0) << readFile(m_log);
    EXPECT_FALSE(fs::is_symlink(m_folder / "COM1"));

    // A COM1 link there leads the next start, which opens COM1 as recorded, to the
    // device: the program sets the line up for the unit (38400 bps, replies of 7 bytes).
    PseudoTerminal unit;
    ASSERT_EQ(::chown(unit.slavePath().c_str(), m_uid, m_gid), 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(unit.slaveFd(), &tio), 0);
    ::cfsetspeed(&tio, B9600);
    ASSERT_EQ(::tcsetattr(unit.slaveFd(), TCSANOW, &tio), 0);
    unit.linkAs(m_folder, "COM1");
    auto second = startAsNobody("qm74");
    EXPECT_TRUE(eventually(
        [&] {
            termios now{};
            return ::tcgetattr(unit.slaveFd(), &now) == 0 && ::cfgetospeed(&now) == B38400 &&
                   now.c_cc[VMIN] == 7;
        },
        30s))
        << readFile(m_log);
    EXPECT_EQ(second->terminate(10s), 0);

    // The window ended by SIGTERM has given the port back: the same user measures through
    // that link, three requests answered, three rows.
    const fs::path log = m_home / "log.csv";
    auto logging = startAsNobody(
        "qm74", {"--log", "COM1", "--interval", "1", "--samples", "3", "--out", log.string()});
    for (int request = 0; request < 3; ++request) {
        ASSERT_EQ(unit.receive(1, 10s), std::vector<std::uint8_t>{1}) << readFile(m_log);
        unit.send({0x55, 0x01, 0x64, 0x00, 0x0A, 0x05, 0x00});
    }
    ASSERT_EQ(logging->wait(30s), 0) << readFile(m_log);
    const std::string rows = readFile(log);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 3) << rows;
    EXPECT_NE(rows.find(",356,10,3.56,0.10,0,1,0,1\n"), std::string::npos) << rows;

    EXPECT_EQ(snapshot(m_prefix), m_installed) << "nothing is written beside the program";
}

// The one log the service wrote in `folder`: COM1's for the day.
fs::path dayLog(const fs::path& folder) {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".csv") {
            logs.push_back(entry.path());
        }
    }
    EXPECT_EQ(logs.size(), 1u);
    const std::regex name(R"(COM1-\d{4}-\d\d-\d\d\.csv)");
    if (logs.size() != 1 || !std::regex_match(logs[0].filename().string(), name)) {
        ADD_FAILURE() << "no log of the day in " << folder;
        return folder / "none";
    }
    return logs[0];
}

// The unit template as the service manager runs it for COM1: a log of the day in the
// user's state folder, continued by the next start.
TEST_F(InstalledProgram, LogServiceKeepsOneFilePerPortInTheStateFolder) {
    const std::string unit = readFile(m_prefix / "lib/systemd/user/qm74-log@.service");
    ASSERT_FALSE(unit.empty());
    const std::vector<std::string> command = execStart(unit, "COM1");

    fs::create_directories(m_folder);
    ASSERT_EQ(::chown(m_folder.parent_path().c_str(), m_uid, m_gid), 0);
    ASSERT_EQ(::chown(m_folder.c_str(), m_uid, m_gid), 0);
    PseudoTerminal unitPort;
    ASSERT_EQ(::chown(unitPort.slavePath().c_str(), m_uid, m_gid), 0);
    unitPort.linkAs(m_folder, "COM1");
    // Runs the service until it has asked `requests` times, each answered; then stops it.
    const auto runService = [&](int requests, std::vector<std::string> environment) {
        auto service = runAsService(command, std::move(environment));
        for (int request = 0; request < requests; ++request) {
            ASSERT_EQ(unitPort.receive(1, 10s).size(), 1u) << readFile(m_log);
            unitPort.send({0x55, 0x01, 0x64, 0x00, 0x0A, static_cast<std::uint8_t>(request), 0});
        }
        // The row of the last answer is written before the next request goes out.
        ASSERT_EQ(unitPort.receive(1, 10s).size(), 1u) << readFile(m_log);
        EXPECT_EQ(service->terminate(10s), 0) << readFile(m_log);
    };

    runService(2, {});
    runService(1, {});
    const fs::path log = dayLog(m_home / ".local/state/qm74");
    const std::string rows = readFile(log);
    EXPECT_EQ(rows.rfind("sample,", 0), 0u) << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 3) << rows;
    EXPECT_NE(rows.find("\n2,"), std::string::npos) << "numbered on from the first run\n" << rows;

    const fs::path state = m_home / "state";
    runService(1, {"XDG_STATE_HOME=" + state.string()});
    EXPECT_EQ(dayLog(state / "qm74").filename(), log.filename());
    EXPECT_EQ(readFile(log), rows);
}

}  // namespace
