/*
 * Turns the program's arguments into a CommandLine, then turns that into the text and exit status
 * of a run that needs no window. parseCommandLine first separates the watch and publish options
 * from the rest, then settles the mode from what remains. Its result goes to answerWithoutWindow,
 * which gives nullopt for the window mode and an Answer for help, version or an error. Nothing
 * here prints or exits, and the two functions share no state beyond the CommandLine passed between
 * them.
 */
#include "commandline.h"

#ifndef QM74_VERSION
#error "QM74_VERSION is set by the build"
#endif

#include "argumenttext.h"
#include "csvlog.h"
#include "portcommand.h"

namespace {

constexpr int kUsageError = 2;

// Where the files live, and why there: beside qm74.exe, or the reason its folder is not used.
std::string folderReason(const std::string& refusal) {
    // An empty refusal means the folder was accepted, so callers must pass a non-empty reason
    // whenever the data lives elsewhere.
    return refusal.empty() ? "beside qm74.exe: its folder is yours and no one else may change it"
                           : "the folder of qm74.exe is not used: " + refusal;
}

std::string helpText(const std::filesystem::path& dataFolder, const std::string& refusal) {
    return "Usage: qm74 [--help | --version | --ports | --link COMn COMm | --unlink COMn |\n"
           "            FILE.csv] [--mqtt URL [--mqtt-ca FILE] [--mqtt-password-file FILE]]\n"
           "       qm74 --watch URL [--mqtt-ca FILE] [--mqtt-password-file FILE]\n"
           "            the window shows the bench publishing under the URL's topic, live,\n"
           "            without acting on it; with + or # in the topic, lists the benches\n"
           "The graph display of the QM-74 measuring unit. Without arguments it opens its "
           "window.\n"
           "With FILE.csv, a sweep's numbers (QMn.csv) or a log (--log), the window shows\n"
           "that file's last 601 rows; Page Up, Page Down, Home, End and the wheel over the\n"
           "plot page through it, START measures again. A file dropped on the window too.\n"
           "\n"
           "Settings (qm74.par) and the port list (ports.txt) live in:\n"
           "  " +
           dataFolder.string() +
           "\n"
           "(" +
           folderReason(refusal) +
           ")\n"
           "A copy keeps them beside itself only in a folder of your own that no one else may\n"
           "change, not under Program Files and not on a network share; else in\n"
           "%APPDATA%\\qm74.\n"
           "\n"
           "The buttons COM1..COM7 open the serial ports of those names, or the ports\n"
           "ports.txt there names for them (COM1=COM12); right-click a button, or:\n"
           "  qm74 --link COM1 COM12\n"
           "\n"
           "  -h, --help     this text\n"
           "      --version  the program's version\n" +
           std::string(kPortCommandHelp) +
           "\n"
           "qm74 --log COMn ... measures without a window, in a console (qm74 --log --help).\n"
           "\n"
           "The window also publishes what it measures with:\n" +
           std::string(kPublishUsage);
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine command;
    // Returns a copy of the command, so a caller can leave with "return fail(...)". Fields filled
    // before the failure keep their values, so the mode has to be read first.
    const auto fail = [&command](std::string message) {
        command.mode = RunMode::Error;
        command.error = std::move(message);
        return command;
    };
    // Only the first position is tested here; a later --log goes through the loop below like other
    // arguments.
    if (!arguments.empty() && arguments.front() == "--log") {
        // The window program has no console to keep: its twin qm74.com runs the log.
        return fail("--log runs in a console: type qm74 --log ... there (qm74.com)");
    }
    // The publishing options go with the window, wherever they stand.
    std::vector<std::string> rest;
    PublishArguments publish;
    std::string watchUrl;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string error;
        if (arguments[i] == "--watch") {
            // An empty watchUrl stands for "no --watch so far", which is why an empty URL is
            // refused below: it would pass for an absent option and open the ordinary window.
            if (!watchUrl.empty()) {
                return fail("'--watch' cannot be combined with another mode");
            }
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                return fail("--watch needs a URL: --watch mqtts://[user@]host/lab/bench3");
            }
            // Steps over the URL too, so the loop doesn't examine it as an argument of its own.
            watchUrl = arguments[++i];
            continue;
        }
        // True means the argument belonged to the publishing options, even if it was malformed, so
        // the error has to be checked before moving on.
        if (takePublishArgument(arguments, i, publish, error)) {
            if (!error.empty()) {
                return fail(error);
            }
            continue;
        }
        rest.push_back(arguments[i]);
    }
    std::string error;
    if (!watchUrl.empty()) {
        // The CA and password file options stay in publish and are handed to watchConfig; only a
        // publishing URL or a leftover argument conflicts with watching.
        if (!publish.url.empty() || !rest.empty()) {
            return fail("--watch goes alone, with --mqtt-ca and --mqtt-password-file at most");
        }
        command.watch = watchConfig(watchUrl, publish, error);
        if (!command.watch) {
            return fail(error);
        }
        return command;
    }
    // Here the error text alone decides failure: an empty result without one is a window that
    // doesn't publish. For watchConfig above, the empty result is itself the failure.
    command.publish = publishConfig(publish, error);
    if (!error.empty()) {
        return fail(error);
    }
    if (rest.empty()) {
        return command;
    }
    const std::string& first = rest.front();
    // The mode stays Window and publish is kept, so "run.csv --mqtt URL" both shows the file and
    // publishes.
    if (rest.size() == 1 && isCsvFileArgument(first)) {
        command.openFile = first;
        return command;
    }
    if (rest.size() == 1 && (first == "--help" || first == "-h")) {
        command.mode = RunMode::Help;
    } else if (rest.size() == 1 && first == "--version") {
        command.mode = RunMode::Version;
    } else {
        // This message gets printed, so an argument that may contain a password is described
        // instead of quoted.
        return fail((mayHoldPassword(first)
                         ? std::string("unknown argument, one that holds a password")
                         : "unknown argument '" + first + "'") +
                    " (qm74 --help lists them)");
    }
    // Only help and version get this far, since the window cases have already returned.
    if (command.publish) {
        return fail("--mqtt goes with the window or with --log, not with another mode");
    }
    return command;
}

std::optional<Answer> answerWithoutWindow(const CommandLine& command,
                                          const std::filesystem::path& dataFolder,
                                          const std::string& folderRefusal) {
    switch (command.mode) {
        case RunMode::Window:
            return std::nullopt;
        case RunMode::Help:
            return Answer{helpText(dataFolder, folderRefusal), false, 0};
        case RunMode::Version:
            return Answer{std::string("qm74 ") + QM74_VERSION + "\n", false, 0};
        case RunMode::Error:
            return Answer{"qm74: " + command.error + "\n", true, kUsageError};
    }
    // The switch has no default, so this covers a mode value outside the enumerators.
    return std::nullopt;
}
