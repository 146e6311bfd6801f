// The log's command line with the broker's options, as the program joins them, and the
// log's usage with their lines.
#include "publishinglogcopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One command line and the refusal it has to meet; args holds what follows --log, so the port name
// stands among the options.
struct BrokerOptionsCase {
    const char* label;
    std::vector<std::string> args;
    const char* error;  // the whole one-line error; empty: accepted
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its label instead
// of dumping the struct's bytes.
void PrintTo(const BrokerOptionsCase& c, std::ostream* os) { *os << c.label; }

// Only the TEST_P below uses this class. The plain TESTs further down share its name as a suite
// name and have no parameter.
class LogBrokerOptions : public ::testing::TestWithParam<BrokerOptionsCase> {};

// The copy is never started here, so each refusal has to come from parsing alone.
TEST_P(LogBrokerOptions, AreRefusedInTheLogsOrder) {
    const BrokerOptionsCase& c = GetParam();
    PublishingLogCopy copy;
    const LogCommand command = parseLogOptions(c.args, buttonPortNames(), &copy);
    EXPECT_FALSE(command.options);
    // The whole text is compared, so a line with two faults also pins which one is reported: COM8
    // with --mqtt-ca and no URL must complain of the port name, not of the missing URL.
    EXPECT_EQ(command.error, c.error);
}

// The labels become the test names through the lambda at the end, so each must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogBrokerOptions,
    ::testing::Values(
        BrokerOptionsCase{"UrlMissing", {"COM1", "--mqtt"}, "--mqtt needs a value"},
        BrokerOptionsCase{"UrlEmpty", {"COM1", "--mqtt", ""}, "--mqtt needs a value"},
        BrokerOptionsCase{"CaMissing", {"COM1", "--mqtt-ca"}, "--mqtt-ca needs a value"},
        BrokerOptionsCase{"UrlTwice",
                          {"COM1", "--mqtt", "mqtt://b/l", "--mqtt", "mqtt://c/l"},
                          "--mqtt is given twice"},
        BrokerOptionsCase{
            "CaWithoutUrl", {"COM1", "--mqtt-ca", "ca.pem"}, "--mqtt-ca goes with --mqtt URL"},
        BrokerOptionsCase{"PasswordFileWithoutUrl",
                          {"COM1", "--mqtt-password-file", "pw"},
                          "--mqtt-password-file goes with --mqtt URL"},
        BrokerOptionsCase{"NotAnMqttUrl",
                          {"COM1", "--mqtt", "http://b/l"},
                          "--mqtt 'http://b/l': not an MQTT URL "
                          "(mqtt://[user@]host[:port]/topic/prefix or mqtts://...)"},
        BrokerOptionsCase{"PasswordInTheUrl",
                          {"COM1", "--mqtt", "mqtt://u:secret@b/l"},
                          "--mqtt URL: it holds a password (user:password@); the password goes "
                          "in --mqtt-password-file, never in the URL"},
        BrokerOptionsCase{"PasswordOverPlainMqtt",
                          {"COM1", "--mqtt", "mqtt://u@broker.lab/l", "--mqtt-password-file", "pw"},
                          "--mqtt-password-file: plain mqtt:// would send the password "
                          "unencrypted to broker.lab; use mqtts://u@broker.lab/l (TLS)"},
        // The port is asked for before the broker's options are checked together.
        BrokerOptionsCase{
            "NoPortBeforeTheirFit", {"--mqtt-ca", "ca.pem"}, "which port? e.g. qm74 --log COM1"},
        BrokerOptionsCase{"PortNameBeforeTheirFit",
                          {"COM8", "--mqtt-ca", "ca.pem"},
                          "'COM8' is not a port name (COM1 to COM7)"},
        BrokerOptionsCase{"LogsValueBeforeTheirFit",
                          {"COM1", "--mqtt-ca", "x", "--interval", "0"},
                          "--interval takes 1 to 600 (tenths of a second), not '0'"},
        // Each option takes the next argument as its value, whatever it looks like.
        BrokerOptionsCase{"UrlTakesAnOptionsName",
                          {"COM1", "--mqtt", "--interval", "5"},
                          "one port only: 'COM1' and '5'"},
        BrokerOptionsCase{"IntervalTakesTheirName",
                          {"COM1", "--interval", "--mqtt"},
                          "--interval takes 1 to 600 (tenths of a second), not '--mqtt'"},
        BrokerOptionsCase{"UnknownOptionAfterThem",
                          {"COM1", "--mqtt", "mqtt://b/l", "--verbose"},
                          "unknown option '--verbose'"}),
    [](const auto& info) { return std::string(info.param.label); });

// The broker's options stand anywhere among the log's own; the copy starts with each of
// them, as its refusals at the start show: the password file is read first, then the CA.
TEST(LogBrokerOptions, NameTheBrokerAmongTheLogsOwn) {
    // Parses the arguments, tries to start a new copy and returns what went to standard error. A
    // copy of its own for each call keeps the first set of options out of the second.
    const auto startWith = [](const std::vector<std::string>& args, int& status) {
        PublishingLogCopy copy;
        const LogCommand command = parseLogOptions(args, buttonPortNames(), &copy);
        // An ASSERT cannot stand in a lambda that returns a string, so the options are tested by
        // hand before they are dereferenced.
        EXPECT_TRUE(command.options) << command.error;
        if (command.options) {
            EXPECT_EQ(command.options->port, "COM2");
            EXPECT_EQ(command.options->samples, 3u);
        }
        ::testing::internal::CaptureStderr();
        // Cleared first, so the 1 expected below can only have been set by start(). If parsing
        // failed, start() is skipped, the status stays 0 and that check fails too.
        status = 0;
        const bool started = command.options && copy.start(*command.options, status);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started);
        EXPECT_EQ(status, 1);
        return said;
    };
    int status = 0;
    // Both paths are bad in this call, so the one named in the message tells which file is read
    // first. The next call drops the user and the password file to let the start get as far as the
    // CA.
    const std::string password =
        startWith({"--mqtt", "mqtts://u@b:8884/lab/b1", "COM2", "--mqtt-ca", "/no/such/ca.pem",
                   "--samples", "3", "--mqtt-password-file", "/no/such/pw"},
                  status);
    EXPECT_NE(password.find("/no/such/pw"), std::string::npos) << password;
    const std::string ca = startWith({"--mqtt", "mqtts://b:8884/lab/b1", "COM2", "--samples", "3",
                                      "--mqtt-ca", "/no/such/ca.pem"},
                                     status);
    EXPECT_NE(ca.find("--mqtt-ca /no/such/ca.pem"), std::string::npos) << ca;

    // Without them the copy has nothing to start and says nothing.
    PublishingLogCopy none;
    const LogCommand plain = parseLogOptions({"COM1"}, buttonPortNames(), &none);
    ASSERT_TRUE(plain.options);
    ::testing::internal::CaptureStderr();
    // The status still holds 1 from the calls above and is not looked at; only the return value
    // counts here.
    EXPECT_TRUE(none.start(*plain.options, status));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    none.end();
}

// Help beats a port name that would be refused (COM9), and --help counts even where --mqtt would
// otherwise take it as its value.
TEST(LogBrokerOptions, HelpWinsOverThem) {
    PublishingLogCopy copy;
    EXPECT_TRUE(
        parseLogOptions({"COM9", "--mqtt", "mqtt://h/l", "-h"}, buttonPortNames(), &copy).help);
    EXPECT_TRUE(parseLogOptions({"--mqtt", "--help"}, buttonPortNames(), &copy).help);
}

TEST(LogBrokerOptions, TheirLinesAreInTheLogsUsage) {
    const std::string usage = logUsage(PublishingLogCopy().usage());
    EXPECT_EQ(usage.substr(0, usage.find('\n')),
              "Usage: qm74 --log COMn [--interval N] [--out FILE] [--samples K] [--mqtt URL]");
    // Searching for both texts joined shows that the broker's lines stand directly before the
    // --help line.
    EXPECT_NE(usage.find(std::string(kPublishUsage) + "  --help         this text\n"),
              std::string::npos);
    EXPECT_TRUE(usage.ends_with(std::string(kPublishingLogNote) + "\n"));
    // The note goes on from the log's last line: wrapped as the log's own text is.
    const auto longestLine = [](const std::string& text) {
        // Length in bytes of the longest line. The text must end in a newline, since each turn
        // steps past the one it found: "ab\ncdef\n" gives lengths 2 and 4, and at stops at 8, the
        // size.
        std::size_t longest = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            longest = std::max(longest, end - at);
            at = end + 1;
        }
        return longest;
    };
    // The log's usage without the broker's lines sets the width, so a longer option line, note or
    // first line fails here.
    EXPECT_LE(longestLine(usage), longestLine(logUsage()));
}

}  // namespace
