// qm74.exe's arguments for watching a bench: the window it opens on the feed, or the one
// line it prints on standard error (status 2) instead.
#include "commandline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One command line and its expected outcome. The cases fill the fields by position, so a new field
// belongs at the end, with a default; a case that expects an error stops after `says` and leaves
// the rest at their defaults.
struct WatchCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* says;  // the line on standard error; empty: the window watches the bench
    // What the window watches.
    const char* prefix = "";
    const char* caFile = "";
    const char* passwordFile = "";
    // True when the topic holds + or #, as in "+/lab/#"; "lab/bench3" leaves it false.
    bool wildcard = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WatchCase; without it a failure would print the struct's raw bytes instead of the case's name.
void PrintTo(const WatchCase& c, std::ostream* out) { *out << c.name; }

class WatchArguments : public ::testing::TestWithParam<WatchCase> {};

// Runs the arguments through both steps, parsing and then the decision whether a window opens.
// Even a bad command line comes back from parseCommandLine as a value; its error shows only in the
// answer.
TEST_P(WatchArguments, OpenTheWindowOnTheFeedOrSayWhyNot) {
    const WatchCase& c = GetParam();
    const CommandLine command = parseCommandLine(c.arguments);
    // The folder is the same for each case, and no expected line contains it.
    const auto answer = answerWithoutWindow(command, "C:\\Users\\u\\AppData\\Roaming\\qm74");
    if (*c.says != '\0') {
        // ASSERT, not EXPECT: the lines below dereference the answer, so the test has to end here
        // when there is none.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->text, c.says);
        EXPECT_TRUE(answer->error);
        EXPECT_EQ(answer->status, 2);
        // An error case ends here, so what it would set in `prefix` and the fields after it is not
        // compared.
        return;
    }
    // The text is streamed only when the expectation fails, which is just when there is an answer
    // to dereference.
    EXPECT_FALSE(answer) << answer->text;
    // Has to hold before the broker's fields are read through `watch`.
    ASSERT_TRUE(command.watch);
    EXPECT_FALSE(command.publish);
    EXPECT_EQ(command.watch->broker.url.prefix, c.prefix);
    EXPECT_EQ(command.watch->broker.caFile, c.caFile);
    EXPECT_EQ(command.watch->broker.passwordFile, c.passwordFile);
    EXPECT_EQ(command.watch->wildcard, c.wildcard);
}

// The lambda at the end turns each `name` into part of the test's name, so names must be unique
// and made of letters and digits: "ABench" runs as
// Cases/WatchArguments.OpenTheWindowOnTheFeedOrSayWhyNot/ABench.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchArguments,
    ::testing::Values(
        WatchCase{"ABench", {"--watch", "mqtts://w@broker.lab/lab/bench3"}, "", "lab/bench3"},
        WatchCase{"WithItsCaAndPasswordFile",
                  {"--mqtt-ca", "C:\\lab\\ca.pem", "--watch", "mqtts://w@broker.lab/lab/bench3",
                   "--mqtt-password-file", "C:\\lab\\pw"},
                  "",
                  "lab/bench3",
                  "C:\\lab\\ca.pem",
                  "C:\\lab\\pw"},
        WatchCase{"TheBenchesUnderAWildcard",
                  {"--watch", "mqtt://broker.lab/+/lab/#"},
                  "",
                  "+/lab/#",
                  "",
                  "",
                  true},
        WatchCase{"NoUrl",
                  {"--watch"},
                  "qm74: --watch needs a URL: --watch mqtts://[user@]host/lab/bench3\n"},
        WatchCase{"AnEmptyUrl",
                  {"--watch", ""},
                  "qm74: --watch needs a URL: --watch mqtts://[user@]host/lab/bench3\n"},
        WatchCase{"TwoUrls",
                  {"--watch", "mqtt://broker/lab/b1", "--watch", "mqtt://broker/lab/b2"},
                  "qm74: '--watch' cannot be combined with another mode\n"},
        WatchCase{"WithMqtt",
                  {"--watch", "mqtt://broker/lab/b1", "--mqtt", "mqtt://broker/lab/b2"},
                  "qm74: --watch goes alone, with --mqtt-ca and --mqtt-password-file at most\n"},
        WatchCase{"WithAFileToShow",
                  {"--watch", "mqtt://broker/lab/b1", "QM0.csv"},
                  "qm74: --watch goes alone, with --mqtt-ca and --mqtt-password-file at most\n"},
        WatchCase{"WithAnotherMode",
                  {"--help", "--watch", "mqtt://broker/lab/b1"},
                  "qm74: --watch goes alone, with --mqtt-ca and --mqtt-password-file at most\n"},
        WatchCase{"WithAMeasuringOption",
                  {"--watch", "mqtt://broker/lab/b1", "--interval", "5"},
                  "qm74: --watch goes alone, with --mqtt-ca and --mqtt-password-file at most\n"},
        WatchCase{"WildcardInsideALevel",
                  {"--watch", "mqtt://broker/lab/bench+"},
                  "qm74: --watch: + and # stand alone at a level of the topic, # only at the "
                  "last\n"},
        WatchCase{"BadPort",
                  {"--watch", "mqtt://broker:0/lab/+"},
                  "qm74: --watch 'mqtt://broker:0/lab/+': the port is 1 to 65535, not '0'\n"},
        WatchCase{"PasswordOverPlainMqtt",
                  {"--watch", "mqtt://w@broker.lab/lab/b1", "--mqtt-password-file", "pw"},
                  "qm74: --mqtt-password-file: plain mqtt:// would send the password "
                  "unencrypted to broker.lab; use mqtts://w@broker.lab/lab/b1 (TLS)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
