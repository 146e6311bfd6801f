/*
 * Turns the program's arguments into one CommandLine and answers the modes that end without a
 * window. parseCommandLine either hands everything after a leading --log on unread, or walks the
 * arguments once, gathering publish settings and at most one mode, and checks the combination at
 * the end. Every failure travels as RunMode::Error with its text, which answerWithoutWindow later
 * prints and turns into the exit status.
 */
#include "commandline.h"

#ifndef QM74_VERSION
#error "QM74_VERSION is set by the build"
#endif

#include <utility>

namespace {

constexpr int kUsageError = 2;

void printHelp(const std::filesystem::path& dataFolder, std::ostream& out) {
    out << "Usage: qm74 [--help | --version | --log COMn [...] | --mqtt URL [...]]\n"
           "The graph display of the QM-74 measuring unit. Without arguments it opens its "
           "window.\n"
           "\n"
           "Settings (qm74.par) and port links live in:\n"
           "  "
        << dataFolder.string()
        << "\n"
           "(the program's own folder when you may write there, else $XDG_CONFIG_HOME/qm74,\n"
           "by default ~/.config/qm74)\n"
           "\n"
           "The buttons COM1..COM7 open the entry of that name there, normally a link to the\n"
           "device; without one, COMn is /dev/ttyS0../dev/ttyS6. To link a USB adapter:\n"
           "  ln -sf /dev/serial/by-id/<your adapter> "
        << (dataFolder / "COM1").string()
        << "\n"
           "\n"
           "  -h, --help     this text\n"
           "      --version  the program's version\n"
           "      --log COMn measure without a window, one CSV row per sample\n"
           "                 (qm74 --log --help)\n"
           "\n"
           "The window also publishes what it measures with:\n"
        << kPublishUsage;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine command;
    // Returns a copy of command, so a caller can leave the parse with one return; what was parsed
    // before the failure stays in the copy beside the error.
    const auto fail = [&command](std::string message) {
        command.mode = RunMode::Error;
        command.error = std::move(message);
        return command;
    };
    // The log mode reads the rest itself.
    if (!arguments.empty() && arguments.front() == "--log") {
        // Only a first argument of --log leads here; the mode names compared in the loop below do
        // not include it.
        command.mode = RunMode::Log;
        command.logArguments.assign(arguments.begin() + 1, arguments.end());
        return command;
    }
    // One mode per run; a mode with values of its own reads them here, after its name.
    PublishArguments publish;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string error;
        // True means the argument belongs to publishing, even when its value was bad: the error
        // text alone tells the two apart.
        if (takePublishArgument(arguments, i, publish, error)) {
            if (!error.empty()) {
                return fail(error);
            }
            continue;
        }
        const std::string& argument = arguments[i];
        RunMode mode;
        if (argument == "--help" || argument == "-h") {
            mode = RunMode::Help;
        } else if (argument == "--version") {
            mode = RunMode::Version;
        } else {
            return fail("unknown argument '" + argument + "' (qm74 --help lists them)");
        }
        // The mode stays Window until one is named, so a second one fails here, even the same one:
        // --help --help is an error.
        if (command.mode != RunMode::Window) {
            return fail("'" + argument + "' cannot be combined with another mode");
        }
        command.mode = mode;
    }
    std::string error;
    command.publish = publishConfig(publish, error);
    if (!error.empty()) {
        return fail(error);
    }
    // Tested after the loop, so the order of the arguments does not matter: --help before or after
    // the publish settings is refused alike.
    if (command.publish && command.mode != RunMode::Window) {
        return fail("--mqtt goes with the window or with --log, not with another mode");
    }
    return command;
}

std::optional<int> answerWithoutWindow(const CommandLine& command,
                                       const std::filesystem::path& dataFolder, std::ostream& out,
                                       std::ostream& err) {
    switch (command.mode) {
        case RunMode::Window:
        case RunMode::Log:
            // Log gives nullopt as Window does, so the caller has to look at the mode to tell them
            // apart.
            return std::nullopt;
        case RunMode::Help:
            printHelp(dataFolder, out);
            return 0;
        case RunMode::Version:
            out << "qm74 " << QM74_VERSION << '\n';
            return 0;
        case RunMode::Error:
            err << "qm74: " << command.error << '\n';
            return kUsageError;
    }
    return kUsageError;
}
