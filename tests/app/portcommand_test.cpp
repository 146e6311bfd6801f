// `--ports`, `--link` and `--unlink` as child processes without a display: the program
// on a made-up system, its data folder a temporary folder of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "childprocess.h"
#include "madeupsystem.h"
#include "pseudoterminal.h"

// POSIX leaves this declaration to the program. It must stay outside the unnamed namespace, where
// it would name a different variable.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as empty text, so an empty result does not prove that the
// file exists.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What one run left behind: the exit status, or -1 if it did not end in time, and everything it
// wrote to its two output streams.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Each test gets its own system, data folder and output folder. The output files are kept apart so
// that the program's data folder holds just the programs and what the test puts there.
class PortCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // A copy of the program: its data folder is the folder it lies in.
        fs::copy_file(QM74_MADE_UP_PROGRAM, m_data.path() / "qm74");
        // This program does not read the made-up system, so it is run only with arguments that are
        // answered before any device is looked at.
        fs::copy_file(QM74_BINARY, m_data.path() / "qm74-real");
    }

    // Runs the program (the real one with `real`) with these arguments, to its end.
    Outcome run(const std::vector<std::string>& args, bool real = false) {
        std::vector<std::string> argv = {(m_data.path() / (real ? "qm74-real" : "qm74")).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        // The made-up program reads this variable first and ends with status 99 without it, a
        // status no test here expects.
        std::vector<std::string> env = {"QM74_MADE_UP_SYSTEM=" + m_system.folder().string()};
        for (char** e = environ; *e != nullptr; ++e) {
            // The lengths include the '=', so only exactly these names match: a variable called
            // DISPLAY_SIZE would be passed on. With the platform choice gone too, a mode that
            // tried to open a window could not succeed unnoticed on an offscreen platform.
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 &&
                std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
                std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) {
                env.emplace_back(*e);
            }
        }
        // Numbers the output files, out1.txt, out2.txt and so on, so that a test with several runs
        // keeps the output of each.
        ++m_runs;
        const fs::path out = m_output.path() / ("out" + std::to_string(m_runs) + ".txt");
        const fs::path err = m_output.path() / ("err" + std::to_string(m_runs) + ".txt");
        ChildProcess child(argv, env, out, err);
        const auto status = child.wait(20s);
        EXPECT_TRUE(status.has_value()) << "the program did not end in time";
        return Outcome{status.value_or(-1), readFile(out), readFile(err)};
    }

    fs::path com(int n) const { return m_data.path() / ("COM" + std::to_string(n)); }
    std::string dev(const std::string& name) const { return (m_system.dev() / name).string(); }

    MadeUpSystem m_system;
    TempFolder m_data;
    TempFolder m_output;
    int m_runs = 0;
};

// Builds one device of each kind and compares the whole output, so order and wording both count:
// first COM1 to COM7, linked or not, then the found devices none of them leads to.
TEST_F(PortCommand, PortsListsEveryComThenTheDevicesNoComLeadsTo) {
    PseudoTerminal console;
    PseudoTerminal unit;
    m_system.nodeLink("ttyS0", console.slavePath());
    m_system.uartType("ttyS0", "4");
    // Two consoles on one line: ttyS0 must be recognised although it is not the first name.
    m_system.consoleActive("tty0 ttyS0");
    // This node exists but does not appear in the expected list. Unlike ttyS0 above it has UART
    // type 0, and COM2, which would fall back to it, is linked elsewhere.
    m_system.node("ttyS1");
    m_system.uartType("ttyS1", "0");
    m_system.node("ttyUSB0");
    m_system.describe("ttyUSB0", {"FT232R USB UART", "FTDI", "A1B2C3"});
    // The target is relative to the by-id folder, so ../../ttyUSB0 is the node made above. The
    // device must then be listed once, under this stable name, with the node in parentheses.
    m_system.byId("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "../../ttyUSB0");
    m_system.node("ttyACM0");
    unit.linkAs(m_data.path(), "COM2");
    // A link whose target is missing still counts as a link: COM5 is shown with that target and
    // "no such port", but without "(no link)".
    fs::create_symlink(m_system.dev() / "serial/by-id/usb-gone", com(5));

    const Outcome r = run({"--ports"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "COM1 → " + dev("ttyS0") + " (" + console.slavePath() +
                         ") (no link): the system console\n"
                         "COM2 → " +
                         unit.slavePath() +
                         "\n"
                         "COM3 → " +
                         dev("ttyS2") +
                         " (no link): no such port\n"
                         "COM4 → " +
                         dev("ttyS3") +
                         " (no link): no such port\n"
                         "COM5 → " +
                         dev("serial/by-id/usb-gone") +
                         ": no such port\n"
                         "COM6 → " +
                         dev("ttyS5") +
                         " (no link): no such port\n"
                         "COM7 → " +
                         dev("ttyS6") + " (no link): no such port\n" +
                         dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0") + " (" +
                         dev("ttyUSB0") + "): FT232R USB UART (FTDI, A1B2C3)\n" + dev("ttyACM0") +
                         "\n");
}

// Three runs share one data folder, so each sees what the one before left: the link is made,
// listed and removed. Afterwards COM3 falls back to ttyS2, the number one lower.
TEST_F(PortCommand, LinkTakesTheStableNameAndUnlinkGoesBackToTtyS) {
    PseudoTerminal unit;
    const auto stable = m_system.byId("usb-QM_QM-74_0001-if00-port0", unit.slavePath());

    const Outcome linked = run({"--link", "COM3", unit.slavePath()});
    EXPECT_EQ(linked.status, 0);
    EXPECT_EQ(linked.out,
              "COM3 → " + stable.string() + " (the stable name of " + unit.slavePath() + ")\n");
    EXPECT_EQ(linked.err, "");
    EXPECT_EQ(fs::read_symlink(com(3)), stable);

    const Outcome listed = run({"--ports"});
    // The search text ends with the line break, so it also proves that nothing follows the path:
    // this unit has no description.
    EXPECT_NE(listed.out.find("COM3 → " + stable.string() + " (" + unit.slavePath() + ")\n"),
              std::string::npos)
        << listed.out;

    const Outcome unlinked = run({"--unlink", "COM3"});
    EXPECT_EQ(unlinked.status, 0);
    EXPECT_EQ(unlinked.out, "COM3 → " + dev("ttyS2") + " (no link): no such port\n");
    // Asks about the entry itself, since a link left dangling would look absent to a plain
    // exists().
    EXPECT_FALSE(fs::exists(fs::symlink_status(com(3))));
}

// One refused command line. The devices are given as words because the table is built before any
// test runs, when the pseudo-terminal and the temporary folders do not exist yet.
struct RefusalCase {
    const char* label;
    std::vector<std::string> args;  // "CONSOLE", "PLAIN", "MISSING" stand for those devices
    bool real;                      // the real program: nothing of a system is reached
    int status;
    const char* err;  // the whole of standard error, FOLDER for the data folder
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

// PortCommand already derives from GoogleTest's Test, so only the parameter interface is added.
// TestWithParam would bring in Test a second time.
class PortCommandRefusal : public PortCommand, public ::testing::WithParamInterface<RefusalCase> {};

// Every case meets the same system: a console, a plain file posing as ttyUSB0, a missing ttyUSB9
// and a file of the user's own at COM4. Only the arguments differ, and the last checks hold for
// all of them.
TEST_P(PortCommandRefusal, EndsWithItsStatusAndOneLine) {
    const RefusalCase& c = GetParam();
    PseudoTerminal console;
    m_system.nodeLink("ttyS0", console.slavePath());
    m_system.consoleActive("ttyS0");
    const fs::path plain = m_system.node("ttyUSB0");
    const fs::path missing = m_system.dev() / "ttyUSB9";
    std::ofstream(com(4)) << "notes\n";

    std::vector<std::string> args = c.args;
    // Only a whole argument is replaced, so "/dev/null" or "COM1" goes through unchanged.
    for (auto& a : args) {
        a = a == "CONSOLE"   ? console.slavePath()
            : a == "PLAIN"   ? plain.string()
            : a == "MISSING" ? missing.string()
                             : a;
    }
    const Outcome r = run(args, c.real);
    EXPECT_EQ(r.status, c.status);
    std::string expected = c.err;
    for (const auto& [word, value] :
         {std::pair<std::string, std::string>{"FOLDER", m_data.path().string()},
          {"CONSOLE", console.slavePath()},
          {"PLAIN", plain.string()},
          {"MISSING", missing.string()}}) {
        // Each search starts again at the front, so a value must not contain its own word, or the
        // loop would not end. The match is case-sensitive, which leaves "the system console" in a
        // message alone.
        for (auto at = expected.find(word); at != std::string::npos; at = expected.find(word)) {
            expected.replace(at, word.size(), value);
        }
    }
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, "");
    // Whatever was refused, the user's file must keep its content.
    EXPECT_EQ(readFile(com(4)), "notes\n");
    // No byte may have reached the console's terminal: the refusal has to come before anything is
    // written to it.
    EXPECT_TRUE(console.receiveAvailable().empty());
}

// Status 1 is for a well-formed request that is refused because of what was found, status 2 for
// bad arguments. The labels become part of the test names, so they must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortCommandRefusal,
    ::testing::Values(
        RefusalCase{"TheConsole",
                    {"--link", "COM1", "CONSOLE"},
                    false,
                    1,
                    "qm74: cannot link COM1 to CONSOLE: it is the system console\n"},
        RefusalCase{"NotATerminalDevice",
                    {"--link", "COM1", "PLAIN"},
                    false,
                    1,
                    "qm74: cannot link COM1 to PLAIN: not a terminal device\n"},
        RefusalCase{"UnlinkAnEntryThatIsNoLink",
                    {"--unlink", "COM4"},
                    false,
                    1,
                    "qm74: cannot unlink COM4: FOLDER/COM4 is not a symbolic link; it is left "
                    "as it is\n"},
        // A device that does not exist is most likely a typing slip: a bad argument.
        RefusalCase{"NoSuchDevice",
                    {"--link", "COM1", "MISSING"},
                    false,
                    2,
                    "qm74: cannot link COM1 to MISSING: No such file or directory\n"},
        RefusalCase{"Com8",
                    {"--link", "COM8", "/dev/null"},
                    true,
                    2,
                    "qm74: 'COM8' is not a port name (COM1 to COM7)\n"},
        RefusalCase{"MissingDevice",
                    {"--link", "COM1"},
                    true,
                    2,
                    "qm74: --link needs a port and a device: --link COMn DEVICE\n"},
        RefusalCase{
            "MissingPort", {"--unlink"}, true, 2, "qm74: --unlink needs a port: --unlink COMn\n"},
        RefusalCase{"TwoModes",
                    {"--ports", "--unlink", "COM1"},
                    true,
                    2,
                    "qm74: '--unlink' cannot be combined with another mode\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// The device is a valid one here, so the file in the way is the sole reason to refuse. The unlink
// case above covers the same entry from the other side.
TEST_F(PortCommand, LinkOverAnEntryThatIsNoLinkIsRefused) {
    PseudoTerminal unit;
    std::ofstream(com(4)) << "notes\n";
    const Outcome r = run({"--link", "COM4", unit.slavePath()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qm74: cannot link COM4: " + com(4).string() +
                         " is not a symbolic link; it is left as it is\n");
    EXPECT_EQ(readFile(com(4)), "notes\n");
}

TEST_F(PortCommand, HelpListsTheOptions) {
    const Outcome r = run({"--help"}, true);
    EXPECT_EQ(r.status, 0);
    // The six leading spaces tie the match to the indented option list, so an option merely
    // mentioned within a sentence does not count.
    for (const char* option : {"--ports", "--link COMn DEVICE", "--unlink COMn"}) {
        EXPECT_NE(r.out.find(std::string("      ") + option), std::string::npos) << option;
    }
}

}  // namespace
