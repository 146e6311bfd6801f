#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "publishoptions.h"

// What `qm74 --log` was asked to do.
struct LogOptions {
    std::string port;                       // as given: "COM1", on Windows also "COM12"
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

// The port names a system's log takes, and the words that name them in a refusal.
struct PortNames {
    std::function<bool(const std::string&)> accepts;
    std::string range;  // "COM1 to COM7"
};
// The buttons' names, COM1 to COM7.
PortNames buttonPortNames();

// The arguments after "--log", e.g. {"COM2", "--interval", "5"}.
LogCommand parseLogOptions(const std::vector<std::string>& args,
                           const PortNames& names = buttonPortNames());
