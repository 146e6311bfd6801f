#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What `qm74 --log` was asked to do.
struct LogOptions {
    std::string port;                       // as given: "COM1", on Windows also "COM12"
    std::optional<std::uint16_t> interval;  // tenths of a second; unset: the stored one
    std::string out;                        // empty: standard output
    std::optional<std::uint64_t> samples;   // stop after this many; unset: until a signal
};

// The result of reading the arguments: options to run with, the usage to show, or a
// one-line error.
struct LogCommand {
    std::optional<LogOptions> options;
    bool help = false;
    std::string error;
};

// What the program adds to the log's usage for the options it gives.
struct LogUsageLines {
    std::string synopsis;  // after the log's own on the first line, e.g. " [--x V]"
    std::string options;   // whole lines, among the log's own before --help
    // Goes on from the closing paragraph's last line, so it is wrapped to follow it on each
    // system: begins with a blank, ends without a line end.
    std::string note;
};

// The log's usage as this system's program states it, with what the program adds.
std::string logUsage(const LogUsageLines& extra = {});

// Options the log itself does not know, given by the program together with the way out
// they configure. By itself the log takes none.
class LogExtraOptions {
  public:
    virtual ~LogExtraOptions() = default;

    // Offered each argument before the log looks at it: when args[i] is one of these,
    // takes it, moves `i` to its value if it has one and returns true; `error` says why
    // when it is refused.
    virtual bool take(const std::vector<std::string>& /*args*/, std::size_t& /*i*/,
                      std::string& /*error*/) {
        return false;
    }
    // Once every argument has been read and the port is known: why they do not fit
    // together, or empty.
    virtual std::string finish() { return {}; }
    virtual LogUsageLines usage() const { return {}; }
};

// The port names a system's log takes, and the words that name them in a refusal.
struct PortNames {
    std::function<bool(const std::string&)> accepts;
    std::string range;  // "COM1 to COM7"
};
// The buttons' names, COM1 to COM7.
PortNames buttonPortNames();

// The arguments after "--log", e.g. {"COM2", "--interval", "5"}. Each is offered to
// `extra` first, when given, which takes only its own options (and their values, wherever
// they stand); the rest are the log's.
LogCommand parseLogOptions(const std::vector<std::string>& args,
                           const PortNames& names = buttonPortNames(),
                           LogExtraOptions* extra = nullptr);
