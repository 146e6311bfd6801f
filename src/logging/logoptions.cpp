/*
 * Reads the words after "--log" in one pass from left to right and stops at the first it refuses.
 * Help is looked for before that pass; what needs the whole line, a missing port and the extra
 * options' finish(), is checked after it. The LogCommand returned carries just one outcome:
 * options, help or an error.
 */
#include "logoptions.h"

#include <charconv>

#include "argumenttext.h"
#include "datepattern.h"
#include "unitline.h"

namespace {

// Tenths of a second, so 60 s at most. The refusal text of --interval spells out 600 by itself and
// has to change with it.
constexpr std::uint16_t kMaxInterval = 600;

// Takes the text only when it is a number from end to end: "5s" stops from_chars before `end`, and
// "70000" overflows 16 bits before `high` matters. from_chars skips no blanks and takes no plus
// sign, so " 5" and "+5" are refused too.
template <typename Number>
std::optional<Number> parseNumber(const std::string& text, Number low, Number high) {
    Number value{};
    const auto end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

LogCommand failure(std::string message) {
    LogCommand command;
    command.error = std::move(message);
    return command;
}

}  // namespace

PortNames buttonPortNames() {
    return {[](const std::string& name) { return isPortName(name); }, portNameRange()};
}

LogCommand parseLogOptions(const std::vector<std::string>& args, const PortNames& names,
                           LogExtraOptions* extra) {
    // Goes first so that help wins wherever it stands, even after a bad option or as the value of
    // --out.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            LogCommand command;
            command.help = true;
            return command;
        }
    }
    LogExtraOptions none;
    LogExtraOptions& others = extra != nullptr ? *extra : none;
    LogOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        if (others.take(args, i, error)) {
            if (!error.empty()) {
                return failure(error);
            }
            continue;
        }
        const std::string& arg = args[i];
        const bool takesValue = arg == "--interval" || arg == "--out" || arg == "--samples";
        // Keeps each args[++i] below inside the list. A value is taken whatever it looks like, so
        // "--interval -5" is refused by parseNumber, not as an unknown option.
        if (takesValue && i + 1 >= args.size()) {
            return failure(arg + " needs a value");
        }
        if (arg == "--interval") {
            const std::string& text = args[++i];
            options.interval = parseNumber<std::uint16_t>(text, 1, kMaxInterval);
            if (!options.interval) {
                return failure("--interval takes 1 to 600 (tenths of a second), not '" + text +
                               "'");
            }
        } else if (arg == "--out") {
            options.out = args[++i];
            if (options.out.empty()) {
                return failure("--out needs a file name");
            }
            if (std::string problem = datePatternProblem(options.out); !problem.empty()) {
                return failure(problem);
            }
        } else if (arg == "--samples") {
            const std::string& text = args[++i];
            options.samples = parseNumber<std::uint64_t>(text, 1, UINT64_MAX);
            if (!options.samples) {
                return failure("--samples takes a whole number from 1 up, not '" + text + "'");
            }
        } else if (arg.rfind("-", 0) == 0) {
            return failure("unknown option '" + arg + "'");
        } else if (!options.port.empty()) {
            // An argument that mayHoldPassword() picks out is described, not quoted, because this
            // message gets printed.
            return failure("one port only: '" + options.port + "' and " +
                           (mayHoldPassword(arg) ? std::string("an argument that holds a password")
                                                 : "'" + arg + "'"));
        } else if (!names.accepts(arg)) {
            return failure("'" + arg + "' is not a port name (" + names.range + ")");
        } else {
            options.port = arg;
        }
    }
    if (options.port.empty()) {
        return failure("which port? e.g. qm74 --log COM1");
    }
    if (std::string error = others.finish(); !error.empty()) {
        return failure(error);
    }
    LogCommand command;
    command.options = options;
    return command;
}
