#include "commandline.h"

#ifndef QM74_VERSION
#error "QM74_VERSION is set by the build"
#endif

#include <algorithm>
#include <array>
#include <string_view>

#include "csvlog.h"
#include "portcommand.h"

namespace {

constexpr int kUsageError = 2;

// The modes of the Linux program that come to Windows later.
constexpr std::array<std::string_view, 3> kLaterModes = {"--mqtt", "--mqtt-ca",
                                                         "--mqtt-password-file"};

// Where the files live, and why there: beside qm74.exe, or the reason its folder is not used.
std::string folderReason(const std::string& refusal) {
    return refusal.empty() ? "beside qm74.exe: its folder is yours and no one else may change it"
                           : "the folder of qm74.exe is not used: " + refusal;
}

std::string helpText(const std::filesystem::path& dataFolder, const std::string& refusal) {
    return "Usage: qm74 [--help | --version | --ports | --link COMn COMm | --unlink COMn |\n"
           "            FILE.csv]\n"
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
           "--mqtt is not available on Windows yet.\n";
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine command;
    if (arguments.empty()) {
        return command;
    }
    if (arguments.front() == "--log") {
        // The window program has no console to keep: its twin qm74.com runs the log.
        command.mode = RunMode::Error;
        command.error = "--log runs in a console: type qm74 --log ... there (qm74.com)";
        return command;
    }
    for (const std::string& argument : arguments) {
        const std::string_view name = std::string_view(argument).substr(0, argument.find('='));
        if (std::ranges::find(kLaterModes, name) != kLaterModes.end()) {
            command.mode = RunMode::Error;
            command.error = std::string(name) + " is not available on Windows yet";
            return command;
        }
    }
    const std::string& first = arguments.front();
    if (arguments.size() == 1 && isCsvFileArgument(first)) {
        command.openFile = first;
    } else if (arguments.size() == 1 && (first == "--help" || first == "-h")) {
        command.mode = RunMode::Help;
    } else if (arguments.size() == 1 && first == "--version") {
        command.mode = RunMode::Version;
    } else {
        command.mode = RunMode::Error;
        command.error = "unknown argument '" + first + "' (qm74 --help lists them)";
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
    return std::nullopt;
}
