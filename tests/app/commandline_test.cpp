/*
 * Checks what a command line is parsed into and what the program answers to it. A table of cases
 * runs each argument list through the parser and then through the answer that needs no window,
 * comparing mode, exit status and both output streams. The tests after it look at what the parsed
 * result keeps for later: broker, topic, files, port, device and log arguments. One test carries a
 * link command through to the symbolic link on disk, using a pseudo-terminal as the device.
 */
#include "commandline.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <sstream>

#include "madeupsystem.h"
#include "pseudoterminal.h"

namespace {

// Serves as both the user id and the only group id of the made-up user, so that user gets in
// neither as root nor through group 20.
constexpr uid_t kStranger = 4242;
// Used only when the tests run as root, which can give the terminal to any group.
constexpr gid_t kDialoutOnDebian = 20;

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters and digits. stdErr is compared whole, so an empty one demands silence, whereas an
// empty stdOut accepts any output.
struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    RunMode mode;
    int status;          // -1: the window opens
    const char* stdOut;  // what standard output starts with
    const char* stdErr;  // what standard error holds
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

// Parsing never prints here: a parse error travels inside the CommandLine, and the text is looked
// for only after answerWithoutWindow has been given it.
TEST_P(Arguments, ChooseTheModeAndWhatIsPrinted) {
    const ArgumentCase& c = GetParam();
    const CommandLine command = parseCommandLine(c.arguments);
    EXPECT_EQ(command.mode, c.mode);
    std::ostringstream out;
    std::ostringstream err;
    const auto status = answerWithoutWindow(command, "/home/u/.config/qm74", out, err);
    // An empty result means nothing was answered here and is mapped to -1, a value no row expects
    // as a real exit status. Ports, Link and Unlink give it as well as Window, since their work is
    // not done by this function.
    EXPECT_EQ(status.value_or(-1), c.status);
    // Cuts the output to the length of the expected start: for "qm74 1." the first 7 characters
    // count, so a new minor version does not break the row. Output shorter than that is compared
    // whole and fails.
    EXPECT_EQ(out.str().substr(0, std::string(c.stdOut).size()), c.stdOut);
    EXPECT_EQ(err.str(), c.stdErr);
}

// The rows sit on the edges of the rules: COM7 is accepted while COM8 and com1 are not, and port 0
// is refused. With two modes the message names the later one, so --version --help complains of
// --help. A surplus word after a complete --link is reported as an unknown argument, not as a
// fault of --link. A new message text must be changed here to the letter, line end included.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(
        ArgumentCase{"NoneOpensTheWindow", {}, RunMode::Window, -1, "", ""},
        ArgumentCase{"Help", {"--help"}, RunMode::Help, 0, "Usage: qm74", ""},
        ArgumentCase{"ShortHelp", {"-h"}, RunMode::Help, 0, "Usage: qm74", ""},
        ArgumentCase{"Version", {"--version"}, RunMode::Version, 0, "qm74 1.", ""},
        ArgumentCase{"UnknownOption",
                     {"--verbose"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: unknown argument '--verbose' (qm74 --help lists them)\n"},
        ArgumentCase{"StrayWord",
                     {"COM1"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: unknown argument 'COM1' (qm74 --help lists them)\n"},
        // Never repeated: standard error goes into the journal.
        ArgumentCase{
            "StrayUrlWithAPassword",
            {"mqtt://u:s3cret@h/lab"},
            RunMode::Error,
            2,
            "",
            "qm74: unknown argument, one that holds a password (qm74 --help lists them)\n"},
        ArgumentCase{"QtOptionsAreNotTakenEither",
                     {"-platform", "offscreen"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: unknown argument '-platform' (qm74 --help lists them)\n"},
        ArgumentCase{"TwoModes",
                     {"--version", "--help"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: '--help' cannot be combined with another mode\n"},
        ArgumentCase{"Ports", {"--ports"}, RunMode::Ports, -1, "", ""},
        ArgumentCase{"Link", {"--link", "COM7", "ttyUSB0"}, RunMode::Link, -1, "", ""},
        ArgumentCase{"Unlink", {"--unlink", "COM1"}, RunMode::Unlink, -1, "", ""},
        ArgumentCase{"LinkCom8",
                     {"--link", "COM8", "/dev/ttyUSB0"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: 'COM8' is not a port name (COM1 to COM7)\n"},
        ArgumentCase{"LinkWithoutDevice",
                     {"--link", "COM1"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --link needs a port and a device: --link COMn DEVICE\n"},
        ArgumentCase{"LinkWithTooMany",
                     {"--link", "COM1", "/dev/ttyUSB0", "/dev/ttyUSB1"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: unknown argument '/dev/ttyUSB1' (qm74 --help lists them)\n"},
        ArgumentCase{"UnlinkWithoutPort",
                     {"--unlink"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --unlink needs a port: --unlink COMn\n"},
        ArgumentCase{"UnlinkLowerCase",
                     {"--unlink", "com1"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: 'com1' is not a port name (COM1 to COM7)\n"},
        ArgumentCase{"WindowThatPublishes",
                     {"--mqtt", "mqtt://broker/lab/bench1"},
                     RunMode::Window,
                     -1,
                     "",
                     ""},
        ArgumentCase{"BadBrokerUrl",
                     {"--mqtt", "http://broker/lab"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --mqtt 'http://broker/lab': not an MQTT URL "
                     "(mqtt://[user@]host[:port]/topic/prefix or mqtts://...)\n"},
        ArgumentCase{"BrokerUrlWithoutValue",
                     {"--mqtt"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --mqtt needs a value\n"},
        ArgumentCase{"PublishingWithHelp",
                     {"--help", "--mqtt", "mqtt://broker/lab"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --mqtt goes with the window or with --log, not with "
                     "another mode\n"},
        ArgumentCase{"WatchNeedsAUrl",
                     {"--watch"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --watch needs a URL: --watch mqtts://[user@]host/lab/bench3\n"},
        ArgumentCase{"WatchWithMqtt",
                     {"--watch", "mqtt://broker/lab/b1", "--mqtt", "mqtt://broker/lab/b2"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --watch and --mqtt cannot be combined\n"},
        ArgumentCase{"WatchWithAnotherMode",
                     {"--ports", "--watch", "mqtt://broker/lab/b1"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: '--watch' cannot be combined with another mode\n"},
        ArgumentCase{"WatchWildcardInsideALevel",
                     {"--watch", "mqtt://broker/lab/bench+"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --watch: + and # stand alone at a level of the topic, # only at the "
                     "last\n"},
        ArgumentCase{"WatchHashNotLast",
                     {"--watch", "mqtt://broker/lab/#/status"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --watch: + and # stand alone at a level of the topic, # only at the "
                     "last\n"},
        ArgumentCase{"WatchBadPort",
                     {"--watch", "mqtt://broker:0/lab/+"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --watch 'mqtt://broker:0/lab/+': the port is 1 to 65535, not '0'\n"},
        ArgumentCase{"WatchPasswordOverPlainMqtt",
                     {"--watch", "mqtt://w@broker.lab/lab/b1", "--mqtt-password-file", "pw"},
                     RunMode::Error,
                     2,
                     "",
                     "qm74: --mqtt-password-file: plain mqtt:// would send the password "
                     "unencrypted to broker.lab; use mqtts://w@broker.lab/lab/b1 (TLS)\n"}),

    [](const auto& info) { return std::string(info.param.name); });

// Gives every publishing option at once and expects the mode to stay Window, as --mqtt adds to the
// window and is no mode of its own.
TEST(WindowPublishing, KeepsTheBrokerAndItsFiles) {
    const CommandLine command =
        parseCommandLine({"--mqtt", "mqtts://bench@broker.lab:8884/lab/b1", "--mqtt-ca", "ca.pem",
                          "--mqtt-password-file", "pw"});
    // ASSERT rather than EXPECT, as the lines below dereference the optional; a failed parse stops
    // here and shows its error text.
    ASSERT_EQ(command.mode, RunMode::Window) << command.error;
    ASSERT_TRUE(command.publish);
    EXPECT_EQ(command.publish->url.host, "broker.lab");
    // The port written in the URL wins over 8883, which the watching test expects for mqtts when
    // none is given.
    EXPECT_EQ(command.publish->url.port, 8884);
    EXPECT_EQ(command.publish->caFile, "ca.pem");
    EXPECT_EQ(command.publish->passwordFile, "pw");
    // Without --mqtt the optional stays empty, which is how a window that does not publish is told
    // apart.
    EXPECT_FALSE(parseCommandLine({}).publish);
}

// The CA file comes before --watch and the password file after it, so the test also holds the
// parser to accepting these options on either side of the URL they belong to.
TEST(Watching, KeepsTheBrokerTheTopicAndItsFiles) {
    const CommandLine bench =
        parseCommandLine({"--mqtt-ca", "ca.pem", "--watch", "mqtts://w@broker.lab/lab/bench3",
                          "--mqtt-password-file", "pw"});
    ASSERT_EQ(bench.mode, RunMode::Watch) << bench.error;
    ASSERT_TRUE(bench.watch);
    // A topic without + or # names a single bench; the flag is what separates it from the pattern
    // parsed below.
    EXPECT_FALSE(bench.watch->wildcard);
    EXPECT_EQ(bench.watch->broker.url.prefix, "lab/bench3");
    // No port stands in the URL, so this is the default for mqtts.
    EXPECT_EQ(bench.watch->broker.url.port, 8883);
    EXPECT_EQ(bench.watch->broker.caFile, "ca.pem");
    EXPECT_EQ(bench.watch->broker.passwordFile, "pw");
    // The broker of --watch is kept in watch alone; publish must stay empty although both modes
    // share the CA and password options.
    EXPECT_FALSE(bench.publish);

    // + is allowed at the first level and # at the last, each alone at its level. Plain mqtt
    // passes here because no password file is given.
    const CommandLine lab = parseCommandLine({"--watch", "mqtt://broker.lab/+/lab/#"});
    ASSERT_EQ(lab.mode, RunMode::Watch) << lab.error;
    EXPECT_TRUE(lab.watch->wildcard);
    // The wildcards stay in the prefix unchanged, because the pattern to subscribe to is built
    // from it.
    EXPECT_EQ(lab.watch->broker.url.prefix, "+/lab/#");
}

// Everything after --log belongs to the log mode, which reads it itself.
TEST(PortArguments, AreKeptForTheCommand) {
    const CommandLine link = parseCommandLine({"--link", "COM7", "ttyUSB0"});
    EXPECT_EQ(link.portName, "COM7");
    // The device is kept as typed; the parser does not put /dev/ in front of a bare name.
    EXPECT_EQ(link.device, "ttyUSB0");
    EXPECT_EQ(parseCommandLine({"--unlink", "COM3"}).portName, "COM3");
}

// Linked all the same, so that joining the group is the one step left.
TEST(LinkCommand, ADeviceThisUserMayNotOpenIsLinkedWithAdvice) {
    // Sets up a terminal that only its owner and group may open, then links it for a user who is
    // neither, and checks the status, both streams and the link itself.
    MadeUpSystem system;
    TempFolder folder;
    PseudoTerminal unit;
    // Mode 0660 leaves nothing for others, so access depends on owner and group alone.
    ASSERT_EQ(::fchmod(unit.slaveFd(), 0660), 0);
    // Only root may hand the file to another owner and group. Any other user running the test
    // keeps the terminal's own, which is why the group is read back below and not assumed.
    if (::geteuid() == 0) {
        ASSERT_EQ(::fchown(unit.slaveFd(), 0, kDialoutOnDebian), 0);
    }
    struct stat st {};
    ASSERT_EQ(::fstat(unit.slaveFd(), &st), 0);
    const group* owners = ::getgrgid(st.st_gid);
    // getgrgid returns null when the system has no entry for the group, and the expected advice
    // cannot be written without its name.
    ASSERT_NE(owners, nullptr);
    // Copied at once, because getgrgid may return static storage that a later lookup overwrites.
    const std::string name = owners->gr_name;
    // The finder is told who the user is, so the verdict is the stranger's even when root runs the
    // test.
    const PortFinder finder(system.roots(), UserFacts{kStranger, {kStranger}}, {});

    std::ostringstream out;
    std::ostringstream err;
    const auto status = answerPortCommand(parseCommandLine({"--link", "COM1", unit.slavePath()}),
                                          folder.path(), finder, out, err);
    // Missing access is advice and not a failure: the status is 0, the link is reported on out and
    // the advice goes to err.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.str(), "COM1 → " + unit.slavePath() + "\n");
    EXPECT_EQ(err.str(), "qm74: COM1 → " + unit.slavePath() + ": no access: only the group " +
                             name + " may open it (sudo usermod -aG " + name +
                             " $USER, then log in again)\n");
    // Reads the link's own target without following it, so the test proves that the link was
    // written and names the terminal's path exactly.
    EXPECT_EQ(std::filesystem::read_symlink(folder.path() / "COM1"), unit.slavePath());
}

// Once --log is met the parser stops interpreting, so the --help among its arguments neither
// changes the mode nor counts as a second one. The list begins after --log itself.
TEST(LogArguments, AreTheRestAfterTheModeName) {
    const CommandLine command = parseCommandLine({"--log", "COM2", "--help", "--samples", "5"});
    EXPECT_EQ(command.mode, RunMode::Log);
    EXPECT_EQ(command.logArguments, (std::vector<std::string>{"COM2", "--help", "--samples", "5"}));
    // The other order is an error: a mode given before --log is already chosen, and --log then
    // counts as a second.
    EXPECT_EQ(parseCommandLine({"--version", "--log"}).mode, RunMode::Error);
}

// The folder is passed in, so the help must be built from that argument and not hold a fixed path.
TEST(Help, NamesTheFolderInUseAndHowToLinkAPort) {
    std::ostringstream out;
    std::ostringstream err;
    answerWithoutWindow(parseCommandLine({"--help"}), "/home/u/.config/qm74", out, err);
    // The line ends on both sides require the folder to stand alone on its line, indented by two
    // spaces; the path inside a longer line would not satisfy this. On failure the whole help text
    // is printed.
    EXPECT_NE(out.str().find("\n  /home/u/.config/qm74\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("ln -sf /dev/serial/by-id/"), std::string::npos) << out.str();
    // The linking example must use the same folder, so that it can be copied as it stands.
    EXPECT_NE(out.str().find("/home/u/.config/qm74/COM1"), std::string::npos) << out.str();
}

}  // namespace
