#include "publishoptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <fstream>
#include <ostream>

#include "pseudoterminal.h"

namespace {

constexpr uid_t kNobody = 65534;

struct UrlCase {
    const char* label;
    const char* url;
    const char* error;  // found in the error; empty: accepted as below
    bool tls = false;
    const char* user = "";
    const char* host = "";
    std::uint16_t port = 0;
    const char* prefix = "";
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.label; }

class MqttUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MqttUrls, AreReadOrRefusedWithAReason) {
    const UrlCase& c = GetParam();
    std::string error;
    const std::optional<MqttUrl> url = parseMqttUrl(c.url, error);
    if (std::string(c.error).empty()) {
        ASSERT_TRUE(url) << error;
        EXPECT_EQ(url->tls, c.tls);
        EXPECT_EQ(url->user, c.user);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->prefix, c.prefix);
    } else {
        EXPECT_FALSE(url);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // Text a terminal and a journal show as text, and never a password.
        EXPECT_EQ(QString::fromUtf8(error).toStdString(), error);
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MqttUrls,
    ::testing::Values(
        UrlCase{"Plain", "mqtt://broker/lab", "", false, "", "broker", 1883, "lab"},
        UrlCase{"TlsDefaultPort", "mqtts://broker.lab/a/b/c", "", true, "", "broker.lab", 8883,
                "a/b/c"},
        UrlCase{"UserAndPort", "mqtt://bench1@10.0.0.5:1884/lab/bench1", "", false, "bench1",
                "10.0.0.5", 1884, "lab/bench1"},
        UrlCase{"Ipv6", "mqtt://[::1]:1999/lab", "", false, "", "::1", 1999, "lab"},
        UrlCase{"Utf8",
                "mqtt://b\xc3\xa4r@broker/lab/pr\xc3\xbc"
                "fstand",
                "", false, "b\xc3\xa4r", "broker", 1883,
                "lab/pr\xc3\xbc"
                "fstand"},
        UrlCase{"OtherScheme", "http://broker/lab", "not an MQTT URL"},
        UrlCase{"NoScheme", "broker/lab", "not an MQTT URL"},
        UrlCase{"NoPrefix", "mqtt://broker", "no topic prefix"},
        UrlCase{"EmptyPrefix", "mqtt://broker/", "no topic prefix"},
        UrlCase{"Wildcard", "mqtt://broker/lab/#", "+ or #"},
        UrlCase{"EmptyLevel", "mqtt://broker/lab//b", "empty level"},
        UrlCase{"TrailingSlash", "mqtt://broker/lab/", "empty level"},
        UrlCase{"PasswordInUrl", "mqtt://u:secret@broker/lab", "--mqtt URL: it holds a password"},
        UrlCase{"PasswordAndNoPrefix", "mqtts://u:secret@broker", "holds a password"},
        UrlCase{"PasswordWithASlash", "mqtt://u:sec/ret@broker/lab", "holds a password"},
        UrlCase{"PasswordAndOtherScheme", "http://u:secret@broker/lab", "holds a password"},
        UrlCase{"PasswordAndNoScheme", "u:secret@broker/lab", "holds a password"},
        UrlCase{"EmptyUser", "mqtt://@broker/lab", "no user name"},
        UrlCase{"NoHost", "mqtt://:1883/lab", "no host"},
        UrlCase{"LowestPort", "mqtt://broker:1/lab", "", false, "", "broker", 1, "lab"},
        UrlCase{"HighestPort", "mqtt://broker:65535/lab", "", false, "", "broker", 65535, "lab"},
        UrlCase{"PortZero", "mqtt://broker:0/lab", "1 to 65535"},
        UrlCase{"PortTooLarge", "mqtt://broker:65536/lab", "1 to 65535"},
        UrlCase{"PortNotANumber", "mqtt://broker:mq/lab", "1 to 65535"},
        UrlCase{"EmptyPort", "mqtt://broker:/lab", "port after the :"},
        UrlCase{"UnclosedIpv6", "mqtt://[::1/lab", "not closed"},
        UrlCase{"PrefixNotUtf8", "mqtt://broker/lab/\xff", "prefix is not UTF-8"},
        UrlCase{"PrefixSurrogate", "mqtt://broker/\xed\xa0\x80", "prefix is not UTF-8"},
        UrlCase{"PrefixC1Control", "mqtt://broker/lab\xc2\x85", "prefix is not UTF-8"},
        UrlCase{"PrefixOverlong", "mqtt://broker/\xc0\xaf", "prefix is not UTF-8"},
        UrlCase{"UserNotUtf8", "mqtt://b\xc3@broker/lab", "user name is not UTF-8"}),
    [](const auto& info) { return std::string(info.param.label); });

struct ComboCase {
    const char* label;
    std::vector<std::string> args;
    const char* error;  // empty: accepted
};

void PrintTo(const ComboCase& c, std::ostream* os) { *os << c.label; }

class PublishOptionSets : public ::testing::TestWithParam<ComboCase> {};

TEST_P(PublishOptionSets, FitTogetherOrAreRefused) {
    const ComboCase& c = GetParam();
    PublishArguments arguments;
    std::string error;
    for (std::size_t i = 0; i < c.args.size() && error.empty(); ++i) {
        ASSERT_TRUE(takePublishArgument(c.args, i, arguments, error)) << c.args[i];
    }
    const std::optional<PublishConfig> config =
        error.empty() ? publishConfig(arguments, error) : std::nullopt;
    if (std::string(c.error).empty()) {
        ASSERT_TRUE(config) << error;
        EXPECT_EQ(config->caFile, arguments.caFile);
        EXPECT_EQ(config->passwordFile, arguments.passwordFile);
    } else {
        EXPECT_FALSE(config);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublishOptionSets,
    ::testing::Values(
        ComboCase{"TlsWithEverything",
                  {"--mqtt", "mqtts://u@b/l", "--mqtt-ca", "ca.pem", "--mqtt-password-file", "pw"},
                  ""},
        ComboCase{"CaWithoutTls", {"--mqtt", "mqtt://b/l", "--mqtt-ca", "ca.pem"}, "mqtts://"},
        ComboCase{"PasswordOverPlainToAnotherMachine",
                  {"--mqtt", "mqtt://u@broker.lab/l", "--mqtt-password-file", "pw"},
                  "unencrypted to broker.lab; use mqtts://u@broker.lab/l"},
        ComboCase{"PasswordOverPlainToAnAddress",
                  {"--mqtt", "mqtt://u@10.0.0.5/l", "--mqtt-password-file", "pw"},
                  "use mqtts://"},
        ComboCase{"PasswordOverPlainToLocalhost",
                  {"--mqtt", "mqtt://u@localhost:1884/l", "--mqtt-password-file", "pw"},
                  ""},
        ComboCase{"PasswordOverPlainToLoopback",
                  {"--mqtt", "mqtt://u@127.3.2.1/l", "--mqtt-password-file", "pw"},
                  ""},
        ComboCase{"PasswordOverPlainToIpv6Loopback",
                  {"--mqtt", "mqtt://u@[::1]/l", "--mqtt-password-file", "pw"},
                  ""},
        ComboCase{"PasswordOverPlainToALookAlike",
                  {"--mqtt", "mqtt://u@localhost.lab/l", "--mqtt-password-file", "pw"},
                  "use mqtts://"},
        ComboCase{"PasswordWithoutUser",
                  {"--mqtt", "mqtt://b/l", "--mqtt-password-file", "pw"},
                  "needs a user"},
        ComboCase{"CaWithoutUrl", {"--mqtt-ca", "ca.pem"}, "--mqtt-ca goes with --mqtt"},
        ComboCase{"PasswordWithoutUrl",
                  {"--mqtt-password-file", "pw"},
                  "--mqtt-password-file goes with --mqtt"},
        ComboCase{"UrlTwice", {"--mqtt", "mqtt://b/l", "--mqtt", "mqtt://c/l"}, "twice"},
        ComboCase{"MissingValue", {"--mqtt"}, "--mqtt needs a value"},
        ComboCase{"EmptyValue", {"--mqtt-ca", ""}, "--mqtt-ca needs a value"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PublishOptionSets, OtherArgumentsAreLeftAlone) {
    const std::vector<std::string> args = {"--out", "x.csv"};
    PublishArguments arguments;
    std::string error;
    std::size_t i = 0;
    EXPECT_FALSE(takePublishArgument(args, i, arguments, error));
    EXPECT_EQ(i, 0u);
    EXPECT_FALSE(publishConfig(arguments, error));
    EXPECT_EQ(error, "");
}

struct PasswordCase {
    const char* label;
    const char* content;
    mode_t mode;
    const char* error;  // empty: read as s3cret
    int status = 0;
    bool anotherOwner = false;
};

void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.label; }

class PasswordFiles : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordFiles, AreReadOnlyFromAFileOfTheUsersOwnThatNobodyElseMayRead) {
    const PasswordCase& c = GetParam();
    TempFolder folder;
    const std::string path = (folder.path() / "pw").string();
    std::ofstream(path) << c.content;
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.anotherOwner && ::chown(path.c_str(), kNobody, kNobody) != 0) {
        GTEST_SKIP() << "giving a file away needs root";
    }
    std::string error;
    int status = 0;
    const std::optional<std::string> password = readPasswordFile(path, error, status);
    if (std::string(c.error).empty()) {
        EXPECT_EQ(password, "s3cret") << error;
    } else {
        EXPECT_FALSE(password);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(status, c.status) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordFiles,
    ::testing::Values(PasswordCase{"OwnerOnly", "s3cret\r\nsecond line\n", 0600, ""},
                      PasswordCase{"OwnerReadOnly", "s3cret\n", 0400, ""},
                      PasswordCase{"NoLineEnd", "s3cret", 0600, ""},
                      PasswordCase{"GroupMayRead", "s3cret\n", 0640, "group or others", 2},
                      PasswordCase{"OthersMayRead", "s3cret\n", 0604, "group or others", 2},
                      PasswordCase{"Empty", "", 0600, "it is empty", 2},
                      PasswordCase{"EmptyFirstLine", "\ns3cret\n", 0600, "it is empty", 2},
                      PasswordCase{"AnotherUsers", "s3cret\n", 0600, "another user owns it", 2,
                                   true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PasswordFiles, ThatCannotBeOpenedIsAFailureOfTheSystem) {
    std::string error;
    int status = 0;
    EXPECT_FALSE(readPasswordFile("/nonexistent/pw", error, status));
    EXPECT_EQ(error, "--mqtt-password-file /nonexistent/pw: No such file or directory");
    EXPECT_EQ(status, 1);
}

TEST(PasswordFiles, ThatIsAFolderIsRefused) {
    TempFolder folder;
    std::string error;
    int status = 0;
    EXPECT_FALSE(readPasswordFile(folder.path().string(), error, status));
    EXPECT_NE(error.find("not a file"), std::string::npos) << error;
    EXPECT_EQ(status, 2);
}

}  // namespace
