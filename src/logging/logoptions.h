#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "publishoptions.h"

// What `qm74 --log` was asked to do.
struct LogOptions {
    std::string port;                       // "COM1".."COM7"
    std::optional<std::uint16_t> interval;  // tenths of a second; unset: the stored one
    std::string out;                        // empty: standard output
    std::optional<std::uint64_t> samples;   // stop after this many; unset: until a signal
    std::optional<PublishConfig> publish;   // also to an MQTT broker
};

// The result of reading the arguments: options to run with, the usage to show, or a
// one-line error.
struct LogCommand {
    std::optional<LogOptions> options;
    bool help = false;
    std::string error;
};

extern const std::string kLogUsage;

// The arguments after "--log", e.g. {"COM2", "--interval", "5"}.
LogCommand parseLogOptions(const std::vector<std::string>& args);
