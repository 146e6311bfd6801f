// qm74 --ports, --link and --unlink on a made-up system: what they print, what they write
// into ports.txt, and their statuses (0 done, 1 cannot be done, 2 bad arguments).
#include "portcommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "madeuplisting.h"
#include "textfolder.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own fixture object, hence its own folder member and listing; run() hands both
// to the command, so ports.txt and the ports present are under the test's control.
class PortCommandTest : public testing::Test {
  protected:
    // An empty answer becomes status -1, which no test expects, so a command that was not
    // recognised shows up as a failed comparison and not as access to an empty optional.
    PortCommandAnswer run(std::vector<std::string> arguments) {
        const auto answer = answerPortCommand(arguments, m_dir, m_listing);
        return answer.value_or(PortCommandAnswer{"", "not answered", -1});
    }
    void writeMap(const std::string& text) { m_folder.write("ports.txt", text); }
    std::string map() const { return m_folder.read("ports.txt"); }

    TextFolder m_folder;
    // Members are initialised in the order they are declared, so m_folder has to stay above this
    // line, which calls its path().
    const fs::path& m_dir = m_folder.path();
    MadeUpListing m_listing{kMadeUpPorts};
};

TEST_F(PortCommandTest, PortsSaysWhereEachButtonLeadsThenThePortsNoButtonReaches) {
    // One line for each kind of outcome: a port that is present, one that is absent, a name that
    // cannot be read, and a button that does not exist. Buttons without a line lead to the port of
    // their own name. COM10 ends the output alone because COM12 is reached by COM1 and COM2 by its
    // own button. The bad lines are reported, yet the status stays 0.
    writeMap("COM1=COM12\nCOM4=COM9\nCOM6=COMX\nCOM8=COM2\n");
    const PortCommandAnswer answer = run({"--ports"});
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(
        answer.out,
        "COM1 → COM12: USB Serial Port (COM12) (FTDI, A1B2C3)\n"
        "COM2 → COM2 (itself): Communications Port (COM2)\n"
        "COM3 → COM3 (itself): no such port\n"
        "COM4 → COM9: no such port\n"
        "COM5 → COM5 (itself): no such port\n"
        "COM6: ports.txt line 3 'COM6=COMX': 'COMX' is not a port name (COMn or \\\\.\\COMn)\n"
        "COM7 → COM7 (itself): no such port\n"
        "COM10\n");
    // The line about no button is said as well.
    EXPECT_EQ(answer.err,
              "qm74: ports.txt line 4 'COM8=COM2': COM8 is beyond COM7: the buttons are COM1 to "
              "COM7\n");
}

TEST_F(PortCommandTest, LinkAndUnlinkChangeOneLineAndSaySo) {
    // The port may be given as a device path; both the answer and the file hold the plain name
    // COM12.
    PortCommandAnswer answer = run({"--link", "COM3", "\\\\.\\COM12"});
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.out, "COM3 → COM12: USB Serial Port (COM12) (FTDI, A1B2C3)\n");
    EXPECT_TRUE(answer.err.empty());
    // Only the line is searched for, so whatever else the file holds does not matter. The line has
    // to end in CR LF.
    EXPECT_NE(map().find("COM3=COM12\r\n"), std::string::npos) << map();

    // Lower case is accepted and written in capitals, and the new line follows directly after
    // COM3's.
    answer = run({"--link", "com5", "com10"});
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_NE(map().find("COM3=COM12\r\nCOM5=COM10\r\n"), std::string::npos) << map();

    answer = run({"--unlink", "COM3"});
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.out, "COM3 → COM3 (itself): no such port\n");
    EXPECT_EQ(map().find("COM3="), std::string::npos) << map();
    // Not linked: nothing to undo, and no failure.
    EXPECT_EQ(run({"--unlink", "COM3"}).status, 0);
    // A button sent to its own port is unlinked, even when that port is not there.
    EXPECT_EQ(run({"--link", "COM5", "COM5"}).status, 0);
    EXPECT_EQ(map().find("COM5="), std::string::npos) << map();
}

struct BadCase {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and made of characters GoogleTest accepts there: no spaces.
    const char* name;
    std::vector<std::string> arguments;
    // Without the leading "qm74: " and the line end, which the test adds.
    std::string err;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// PortCommandTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class PortCommandBadArguments : public PortCommandTest,
                                public testing::WithParamInterface<BadCase> {};

TEST_P(PortCommandBadArguments, AreOneLineAndStatus2AndChangeNothing) {
    // A valid mapping is there beforehand, so that the last check can tell a refused command from
    // one that rewrote or emptied the file.
    writeMap("COM1=COM12\n");
    const PortCommandAnswer answer = run(GetParam().arguments);
    EXPECT_EQ(answer.status, 2);
    EXPECT_EQ(answer.err, "qm74: " + GetParam().err + "\n");
    EXPECT_EQ(answer.out, "");
    EXPECT_EQ(map(), "COM1=COM12\n");
}

// A device path is refused as a button although it is accepted as a port. COM13 is a well-formed
// name but not among the made-up ports, and that too counts as a bad argument, status 2. COM8 is
// refused even though its target COM12 exists.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PortCommandBadArguments,
    testing::Values(
        BadCase{"BeyondCom7",
                {"--link", "COM8", "COM12"},
                "COM8 is beyond COM7: the buttons are COM1 to COM7"},
        BadCase{"NotAButton", {"--unlink", "ttyS0"}, "'ttyS0' is not a port button (COM1 to COM7)"},
        BadCase{"ButtonAsDevicePath",
                {"--unlink", "\\\\.\\COM1"},
                "'\\\\.\\COM1' is not a port button (COM1 to COM7)"},
        BadCase{"NotAPortName",
                {"--link", "COM1", "/dev/ttyUSB0"},
                "'/dev/ttyUSB0' is not a port name (COMn or \\\\.\\COMn)"},
        BadCase{"PortGone",
                {"--link", "COM1", "COM13"},
                "COM13: no such port (qm74 --ports lists the ports present)"},
        BadCase{"MissingPort",
                {"--link", "COM1"},
                "--link needs a button and a port: --link COMn COMm"},
        BadCase{"MissingButton", {"--unlink"}, "--unlink needs a button: --unlink COMn"},
        BadCase{"TooMany", {"--ports", "COM1"}, "'COM1' is one argument too many: --ports"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line the program cannot read is the user's to correct: nothing is written over it.
TEST_F(PortCommandTest, AFileWithABadLineCannotBeChanged) {
    // The second line lacks its '='. The request itself is valid, since COM10 is present, so
    // status 1 comes from the file alone.
    writeMap("COM1=COM12\nCOM2 COM3\n");
    const PortCommandAnswer answer = run({"--link", "COM3", "COM10"});
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.err,
              "qm74: ports.txt line 2 'COM2 COM3': not BUTTON=PORT, for example COM1=COM12; "
              "correct or remove that line first\n");
    EXPECT_EQ(map(), "COM1=COM12\nCOM2 COM3\n");
}

// An empty optional leaves the arguments to the caller. That covers no arguments at all, and also
// --log, although a port name follows it.
TEST_F(PortCommandTest, OtherArgumentsAreNotAnsweredHere) {
    EXPECT_FALSE(answerPortCommand({}, m_dir, m_listing));
    EXPECT_FALSE(answerPortCommand({"--help"}, m_dir, m_listing));
    EXPECT_FALSE(answerPortCommand({"--log", "COM1"}, m_dir, m_listing));
}

}  // namespace
