/*
 * Turns the publishing options into a checked PublishConfig, and reads the password file.
 * takePublishArgument collects the raw values one by one; publishConfig then parses the URL and
 * checks that the options fit together, without opening either file. readPasswordFile is a
 * separate step that does touch the disk. Callers have to look at `error` as well as the result:
 * takePublishArgument returns true even when the value is missing, and publishConfig leaves
 * `error` untouched when no publishing option was given.
 */
#include "publishoptions.h"

#include <mosquitto.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "argumenttext.h"
#include "exitstatus.h"
#include "ipaddress.h"
#include "openedfile.h"

namespace {

constexpr std::string_view kPlain = "mqtt://";
constexpr std::string_view kTls = "mqtts://";
// MQTT's longest password, and its line end.
constexpr std::size_t kLongestPasswordLine = 65535 + 2;
constexpr unsigned char kLoopbackNet = 127;
constexpr std::size_t kIpv4Bytes = 4;
constexpr std::size_t kIpv6Bytes = 16;
constexpr std::size_t kMappedAt = 12;  // where an IPv4 address mapped into IPv6 begins

// substr stops at the end of a shorter `text`, which then simply compares unequal.
bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// UTF-8 as the broker takes it: no control characters, no surrogates or non-characters.
bool isMqttText(std::string_view text) {
    return mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) == MOSQ_ERR_SUCCESS;
}

// A ':' before an '@' after the scheme: user:password@, however the rest is mistyped (a
// '/' in the password ends the host part early).

bool isLoopback(const std::string& host) {
    std::string lower(host.size(), ' ');
    // The unsigned char parameter matters: tolower is undefined for the negative values that bytes
    // above 0x7f can have as plain char.
    std::transform(host.begin(), host.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "localhost" || lower.ends_with(".localhost")) {
        return true;
    }
    const auto address = ipAddressBytes(host);
    if (!address) {
        return false;
    }
    const auto& b = *address;
    if (b.size() == kIpv4Bytes) {
        return b[0] == kLoopbackNet;
    }
    // ::1, or an IPv4 loopback address mapped into IPv6 (::ffff:127.x.y.z).
    const auto zeros = [&b](std::size_t from, std::size_t to) {
        return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from),
                           b.begin() + static_cast<std::ptrdiff_t>(to),
                           [](unsigned char c) { return c == 0; });
    };
    return (zeros(0, kIpv6Bytes - 1) && b[kIpv6Bytes - 1] == 1) ||
           (zeros(0, kMappedAt - 2) && b[kMappedAt - 2] == 0xff && b[kMappedAt - 1] == 0xff &&
            b[kMappedAt] == kLoopbackNet);
    return false;
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const auto end = text.data() + text.size();
    // from_chars takes no sign or leading space and stops at the first character that is no digit,
    // hence the comparison with `end`: "1883x" stops at the x and is refused. "70000" parses, but
    // fails the range check.
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value == 0 ||
        value > UINT16_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Why the topic prefix cannot be used, or empty when it can.
std::string prefixProblem(std::string_view prefix) {
    if (prefix.empty()) {
        return "it names no topic prefix (mqtt://host/lab/bench1)";
    }
    if (prefix.find_first_of("+#") != std::string_view::npos) {
        return "the topic prefix may not hold + or #";
    }
    // Refuses "/lab", "lab/" and "lab//bench1" alike.
    if (prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find("//") != std::string_view::npos) {
        return "the topic prefix has an empty level";
    }
    for (const char c : prefix) {
        // Without the cast, the bytes of a UTF-8 letter such as "é" would be negative where char
        // is signed, and would pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return "the topic prefix holds a control character";
        }
    }
    if (!isMqttText(prefix)) {
        return "the topic prefix is not UTF-8 text";
    }
    return {};
}

}  // namespace

std::optional<MqttUrl> parseMqttUrl(const std::string& text, std::string& error) {
    // Repeats the whole URL in the message, so it may be called only once the password check below
    // has passed.
    const auto fail = [&](const std::string& why) -> std::optional<MqttUrl> {
        // Shown only when it is text: a journal keeps a line with other bytes as data.
        error = (isMqttText(text) ? "--mqtt '" + text + "': " : "--mqtt URL: ") + why;
        return std::nullopt;
    };
    // Refused without a word of it: standard error goes into journals and logs.
    if (mayHoldPassword(text)) {
        // Written without `fail`, which would quote the URL and the password in it.
        error =
            "--mqtt URL: it holds a password (user:password@); the password goes in "
            "--mqtt-password-file, never in the URL";
        return std::nullopt;
    }
    MqttUrl url;
    std::string_view rest = text;
    if (startsWith(rest, kPlain)) {
        rest.remove_prefix(kPlain.size());
    } else if (startsWith(rest, kTls)) {
        url.tls = true;
        rest.remove_prefix(kTls.size());
    } else {
        return fail("not an MQTT URL (mqtt://[user@]host[:port]/topic/prefix or mqtts://...)");
    }
    // The first slash ends the host part and later ones belong to the prefix:
    // "ann@host:1884/lab/bench1" splits into "ann@host:1884" and "lab/bench1".
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return fail("it names no topic prefix (mqtt://host/lab/bench1)");
    }
    std::string_view authority = rest.substr(0, slash);
    const std::string_view prefix = rest.substr(slash + 1);

    // Splitting at the last @ leaves any earlier one in the user name, where the next check
    // refuses it.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.empty() || user.find('@') != std::string_view::npos) {
            return fail("no user name before the @");
        }
        if (!isMqttText(user)) {
            return fail("the user name is not UTF-8 text");
        }
        url.user = std::string(user);
        authority.remove_prefix(at + 1);
    }

    std::string_view portText;
    // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:1884"
    // gives the host "::1" and the port text "1884".
    if (startsWith(authority, "[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return fail("the [ of an IPv6 address is not closed");
        }
        url.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            return fail("the host is followed by '" + std::string(after) + "'");
        }
        portText = after.empty() ? after : after.substr(1);
        if (!after.empty() && portText.empty()) {
            return fail("the port after the : is missing");
        }
    } else {
        // The first colon splits, so an IPv6 address without brackets does not get through:
        // "fe80::1" becomes the host "fe80" and the port ":1", which parsePort refuses.
        const std::size_t colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) {
                return fail("the port after the : is missing");
            }
        }
    }
    if (url.host.empty()) {
        return fail("it names no host");
    }
    // An empty port text can only mean that no colon was given, since "host:" has been refused by
    // now; the scheme then chooses the default.
    if (!portText.empty()) {
        const std::optional<std::uint16_t> port = parsePort(portText);
        if (!port) {
            return fail("the port is 1 to 65535, not '" + std::string(portText) + "'");
        }
        url.port = *port;
    } else {
        url.port = url.tls ? kMqttsPort : kMqttPort;
    }
    if (const std::string problem = prefixProblem(prefix); !problem.empty()) {
        return fail(problem);
    }
    url.prefix = std::string(prefix);
    return url;
}

bool takePublishArgument(const std::vector<std::string>& args, std::size_t& i,
                         PublishArguments& into, std::string& error) {
    // Points at the field the option fills, so that the checks below serve all three options.
    std::string* value = nullptr;
    if (args[i] == "--mqtt") {
        value = &into.url;
    } else if (args[i] == "--mqtt-ca") {
        value = &into.caFile;
    } else if (args[i] == "--mqtt-password-file") {
        value = &into.passwordFile;
    } else {
        return false;
    }
    // An empty value counts as missing, because an empty field means "not given" everywhere else.
    // The next argument is taken whatever it looks like, even when it is another option.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = args[i] + " needs a value";
    } else if (!value->empty()) {
        error = args[i] + " is given twice";
    } else {
        *value = args[i + 1];
    }
    // Moves on after an error too. When the value is missing at the end of the line, `i` becomes
    // args.size(), so the caller must not read args[i] afterwards.
    ++i;
    return true;
}

std::optional<PublishConfig> publishConfig(const PublishArguments& args, std::string& error) {
    if (!args.any()) {
        return std::nullopt;
    }
    if (args.url.empty()) {
        // When both files are given without a URL, the message names --mqtt-ca.
        error = std::string(args.caFile.empty() ? "--mqtt-password-file" : "--mqtt-ca") +
                " goes with --mqtt URL";
        return std::nullopt;
    }
    std::optional<MqttUrl> url = parseMqttUrl(args.url, error);
    if (!url) {
        return std::nullopt;
    }
    if (!args.caFile.empty() && !url->tls) {
        error = "--mqtt-ca is for an mqtts:// URL";
        return std::nullopt;
    }
    if (!args.passwordFile.empty() && url->user.empty()) {
        error = "--mqtt-password-file needs a user in the URL (mqtt://user@host/...)";
        return std::nullopt;
    }
    // MQTT itself does not encrypt the password, so without TLS it may go only to this machine.
    // The check above guarantees that the user named in the message is not empty.
    if (!args.passwordFile.empty() && !url->tls && !isLoopback(url->host)) {
        error = "--mqtt-password-file: plain mqtt:// would send the password unencrypted to " +
                url->host + "; use mqtts://" + url->user + "@" + url->host + "/" + url->prefix +
                " (TLS)";
        return std::nullopt;
    }
    return PublishConfig{std::move(*url), args.caFile, args.passwordFile};
}

std::optional<std::string> readPasswordFile(const std::string& path, std::string& error,
                                            int& status) {
    const auto fail = [&](int why, const std::string& text) -> std::optional<std::string> {
        status = why;
        error = "--mqtt-password-file " + path + ": " + text;
        return std::nullopt;
    };
    // Checked and read through one handle: the file read is the file checked.
    OpenedFile file;
    if (!file.open(path)) {
        return fail(kExitFailure, file.failure());
    }
    // Comes before the read, so that a directory, for one, is reported as the wrong kind of file
    // and not as a read error.
    if (!file.isFileOrPipe()) {
        return fail(kExitUsage, "not a file");
    }
    if (const std::string problem = file.privacyProblem(path); !problem.empty()) {
        return fail(kExitUsage, problem);
    }
    std::string text;
    if (!file.read(text, kLongestPasswordLine)) {
        return fail(kExitFailure, file.failure());
    }
    // Without a line end, find gives npos and the whole text is the password. Only one '\r' is
    // cut: "secret\r\n" gives "secret", while spaces at either end stay part of it.
    std::string password = text.substr(0, text.find('\n'));
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    // A blank first line ends here even when later lines hold text.
    if (password.empty()) {
        return fail(kExitUsage, "it is empty; the password goes on its first line");
    }
    return password;
}
