#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the samples go: mqtt://[user@]host[:port]/topic/prefix, or mqtts:// for TLS.
struct MqttUrl {
    bool tls = false;
    std::string user;  // empty: none
    std::string host;
    std::uint16_t port = 0;
    std::string prefix;  // the topics are <prefix>/sample, <prefix>/event, <prefix>/status
};

inline constexpr std::uint16_t kMqttPort = 1883;
inline constexpr std::uint16_t kMqttsPort = 8883;

// The URL, or nullopt with `error` set to what is wrong with it.
std::optional<MqttUrl> parseMqttUrl(const std::string& text, std::string& error);

// The publishing options as given: --mqtt URL, --mqtt-ca FILE, --mqtt-password-file FILE.
struct PublishArguments {
    std::string url;
    std::string caFile;
    std::string passwordFile;

    bool any() const { return !url.empty() || !caFile.empty() || !passwordFile.empty(); }
};

// What publishing needs to start: the broker, and the files it reads then.
struct PublishConfig {
    MqttUrl url;
    std::string caFile;        // empty: the system's CA store (mqtts only)
    std::string passwordFile;  // empty: no password
};

// When args[i] is one of the publishing options, stores its value in `into`, moves `i` to
// that value and returns true; `error` says so when the value is missing.
bool takePublishArgument(const std::vector<std::string>& args, std::size_t& i,
                         PublishArguments& into, std::string& error);

// Checks the options together: a URL that parses, a CA only for mqtts, a password file
// only with a user in the URL and, over plain mqtt://, only to a broker on this machine. nullopt
// when no publishing option was given or, with `error` set, when they do not fit.
std::optional<PublishConfig> publishConfig(const PublishArguments& args, std::string& error);

// The password: the file's first line, from a file of the user's own that neither group nor
// others may read, checked on the file opened. nullopt when it cannot be used, with `error`
// and `status`: 2 for such a file (another's, readable by others, empty, not a file), 1
// when it cannot be opened or read.
std::optional<std::string> readPasswordFile(const std::string& path, std::string& error,
                                            int& status);

// The usage lines of the three options.
extern const char* const kPublishUsage;
