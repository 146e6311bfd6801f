#include "publishoptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <fstream>
#include <ostream>

#include "pseudoterminal.h"

namespace {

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
        // Text a terminal and a journal show as text.
        EXPECT_EQ(QString::fromUtf8(error).toStdString(), error);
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
        UrlCase{"PasswordInUrl", "mqtt://u:secret@broker/lab", "--mqtt-password-file"},
        UrlCase{"EmptyUser", "mqtt://@broker/lab", "no user name"},
        UrlCase{"NoHost", "mqtt://:1883/lab", "no host"},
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

struct ModeCase {
    const char* label;
    mode_t mode;
    const char* error;  // empty: read
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

class PasswordFiles : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PasswordFiles, AreReadOnlyWhenNobodyElseMay) {
    const ModeCase& c = GetParam();
    TempFolder folder;
    const std::string path = (folder.path() / "pw").string();
    std::ofstream(path) << "s3cret\r\nsecond line\n";
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    std::string error;
    const std::optional<std::string> password = readPasswordFile(path, error);
    if (std::string(c.error).empty()) {
        EXPECT_EQ(password, "s3cret") << error;
    } else {
        EXPECT_FALSE(password);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PasswordFiles,
                         ::testing::Values(ModeCase{"OwnerOnly", 0600, ""},
                                           ModeCase{"OwnerReadOnly", 0400, ""},
                                           ModeCase{"GroupMayRead", 0640, "group or others"},
                                           ModeCase{"OthersMayRead", 0604, "group or others"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PasswordFiles, ThatIsMissingIsNamed) {
    std::string error;
    EXPECT_FALSE(readPasswordFile("/nonexistent/pw", error));
    EXPECT_NE(error.find("/nonexistent/pw"), std::string::npos) << error;
}

}  // namespace
