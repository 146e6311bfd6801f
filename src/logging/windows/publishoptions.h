#pragma once

// This system's program has no MQTT publisher yet: the log reads the publishing options
// only to refuse them, in one line, as a bad argument.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct PublishArguments {};
struct PublishConfig {};

// When args[i] is --mqtt, --mqtt-ca or --mqtt-password-file: true, with `error` saying that it is
// not available here.
bool takePublishArgument(const std::vector<std::string>& args, std::size_t& i,
                         PublishArguments& into, std::string& error);

// Never any publishing here.
inline std::optional<PublishConfig> publishConfig(const PublishArguments&, std::string&) {
    return std::nullopt;
}
