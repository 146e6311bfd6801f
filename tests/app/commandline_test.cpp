#include "commandline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace {

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    RunMode mode;
    int status;          // -1: the window opens
    const char* stdOut;  // what standard output starts with
    const char* stdErr;  // what standard error holds
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, ChooseTheModeAndWhatIsPrinted) {
    const ArgumentCase& c = GetParam();
    const CommandLine command = parseCommandLine(c.arguments);
    EXPECT_EQ(command.mode, c.mode);
    std::ostringstream out;
    std::ostringstream err;
    const auto status = answerWithoutWindow(command, "/home/u/.config/qm74", out, err);
    EXPECT_EQ(status.value_or(-1), c.status);
    EXPECT_EQ(out.str().substr(0, std::string(c.stdOut).size()), c.stdOut);
    EXPECT_EQ(err.str(), c.stdErr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(ArgumentCase{"NoneOpensTheWindow", {}, RunMode::Window, -1, "", ""},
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
                                   "another mode\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowPublishing, KeepsTheBrokerAndItsFiles) {
    const CommandLine command =
        parseCommandLine({"--mqtt", "mqtts://bench@broker.lab:8884/lab/b1", "--mqtt-ca", "ca.pem",
                          "--mqtt-password-file", "pw"});
    ASSERT_EQ(command.mode, RunMode::Window) << command.error;
    ASSERT_TRUE(command.publish);
    EXPECT_EQ(command.publish->url.host, "broker.lab");
    EXPECT_EQ(command.publish->url.port, 8884);
    EXPECT_EQ(command.publish->caFile, "ca.pem");
    EXPECT_EQ(command.publish->passwordFile, "pw");
    EXPECT_FALSE(parseCommandLine({}).publish);
}

// Everything after --log belongs to the log mode, which reads it itself.
TEST(LogArguments, AreTheRestAfterTheModeName) {
    const CommandLine command = parseCommandLine({"--log", "COM2", "--help", "--samples", "5"});
    EXPECT_EQ(command.mode, RunMode::Log);
    EXPECT_EQ(command.logArguments, (std::vector<std::string>{"COM2", "--help", "--samples", "5"}));
    EXPECT_EQ(parseCommandLine({"--version", "--log"}).mode, RunMode::Error);
}

TEST(Help, NamesTheFolderInUseAndHowToLinkAPort) {
    std::ostringstream out;
    std::ostringstream err;
    answerWithoutWindow(parseCommandLine({"--help"}), "/home/u/.config/qm74", out, err);
    EXPECT_NE(out.str().find("\n  /home/u/.config/qm74\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("ln -sf /dev/serial/by-id/"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("/home/u/.config/qm74/COM1"), std::string::npos) << out.str();
}

}  // namespace
