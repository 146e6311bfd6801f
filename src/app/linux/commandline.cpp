/*
 * Turns the program's arguments into one CommandLine, then answers the modes that print something
 * or change a port link. Parsing prints nothing: a bad argument comes back as RunMode::Error with
 * its message, and answerWithoutWindow writes it out. Both answer functions return nullopt for a
 * mode that is not theirs, so the caller can try one after the other and go on to the window when
 * neither gives an exit status. Checks between arguments wait until all are read, which lets
 * options stand in any order.
 */
#include "commandline.h"

#ifndef QM74_VERSION
#error "QM74_VERSION is set by the build"
#endif

#include <algorithm>
#include <utility>

#include "argumenttext.h"
#include "csvlog.h"
#include "exitstatus.h"
#include "portlink.h"

namespace {

void printHelp(const std::filesystem::path& dataFolder, std::ostream& out) {
    out << "Usage: qm74 [--help | --version | --log COMn [...] | --mqtt URL [...] |\n"
           "            --watch URL [...] | --ports | --link COMn DEVICE | --unlink COMn |\n"
           "            FILE.csv]\n"
           "The graph display of the QM-74 measuring unit. Without arguments it opens its "
           "window.\n"
           "With FILE.csv, a sweep's numbers (QMn.csv) or a log (--log), the window shows\n"
           "that file's last 601 rows; Page Up, Page Down, Home, End and the wheel over the\n"
           "plot page through it, START measures again. A file dropped on the window too.\n"
           "\n"
           "Settings (qm74.par) and port links live in:\n"
           "  "
        << dataFolder.string()
        << "\n"
           "(the program's own folder for a copy that is not installed, in a folder only you\n"
           "may write; else $XDG_CONFIG_HOME/qm74, by default ~/.config/qm74; root's own)\n"
           "\n"
           "The buttons COM1..COM7 open the entry of that name there, normally a link to the\n"
           "device; without one, COMn is /dev/ttyS0../dev/ttyS6. To link a USB adapter,\n"
           "right-click a port button, or:\n"
           "  qm74 --link COM1 /dev/ttyUSB0\n"
           "  ln -sf /dev/serial/by-id/<your adapter> "
        << (dataFolder / "COM1").string()
        << "\n"
           "The program never opens the system console.\n"
           "\n"
           "  -h, --help     this text\n"
           "      --version  the program's version\n"
           "      --log COMn measure without a window, one CSV row per sample\n"
           "                 (qm74 --log --help)\n"
           "      --ports    where COM1..COM7 lead and what stops their use, then the\n"
           "                 serial devices found that no COMn leads to\n"
           "      --link COMn DEVICE\n"
           "                 link COMn to the terminal device DEVICE, under its stable\n"
           "                 name in /dev/serial/by-id when it has one\n"
           "      --unlink COMn\n"
           "                 remove the link COMn: it is /dev/ttyS0../dev/ttyS6 again\n"
           "\n"
           "      --watch URL\n"
           "                 the window shows the bench that publishes under the URL's topic,\n"
           "                 live, without acting on it (--mqtt-ca, --mqtt-password-file as\n"
           "                 for --mqtt); with + or # in the topic, lists the benches there\n"
           "\n"
           "The window also publishes what it measures with:\n"
        << kPublishUsage;
}

}  // namespace

// Reads from left to right and stops at the first argument that fails. With no arguments the loop
// does nothing and the mode stays Window, which also serves as the mark for "no mode chosen yet".
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine command;
    const auto fail = [&command](std::string message) {
        command.mode = RunMode::Error;
        command.error = std::move(message);
        // Returns a copy of what was read so far, so fields set before the failure stay filled
        // beside the error. A caller has to look at the mode before it uses them.
        return command;
    };
    // The log mode reads the rest itself.
    if (!arguments.empty() && arguments.front() == "--log") {
        // Recognised in first place alone, and everything after it is passed on unchecked. A wrong
        // log argument therefore still gives RunMode::Log here, not RunMode::Error.
        command.mode = RunMode::Log;
        command.logArguments.assign(arguments.begin() + 1, arguments.end());
        return command;
    }
    // One mode per run; a mode with values of its own reads them here, after its name.
    PublishArguments publish;
    // Kept as text until the loop is done, because options the watcher needs, such as --mqtt-ca,
    // may follow the URL.
    std::string watchUrl;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string error;
        // Asked before the names below are compared. A true result means the argument belongs to
        // the publish options, and a non-empty error then says that it could not be used.
        if (takePublishArgument(arguments, i, publish, error)) {
            if (!error.empty()) {
                return fail(error);
            }
            continue;
        }
        const std::string& argument = arguments[i];
        // Takes one file. With "a.csv b.csv" the second name fails this test, matches no mode
        // below and is reported as an unknown argument.
        if (isCsvFileArgument(argument) && command.openFile.empty()) {
            command.openFile = argument;
            continue;
        }
        // Has no value yet: each branch below either sets it or leaves this pass by continue or
        // return. A new branch must do the same, as the mode is stored after the chain.
        RunMode mode;
        std::size_t values = 0;
        std::string usage;
        if (argument == "--help" || argument == "-h") {
            mode = RunMode::Help;
        } else if (argument == "--version") {
            mode = RunMode::Version;
        } else if (argument == "--ports") {
            mode = RunMode::Ports;
        } else if (argument == "--link") {
            mode = RunMode::Link;
            values = 2;
            usage = "--link COMn DEVICE";
        } else if (argument == "--unlink") {
            mode = RunMode::Unlink;
            values = 1;
            usage = "--unlink COMn";
        } else if (argument == "--watch") {
            // Repeats the check made after the chain, since this branch continues and never gets
            // there.
            if (command.mode != RunMode::Window) {
                return fail("'" + argument + "' cannot be combined with another mode");
            }
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                return fail("--watch needs a URL: --watch mqtts://[user@]host/lab/bench3");
            }
            command.mode = RunMode::Watch;
            // Steps over the URL, so that the loop goes on with the argument behind it and does
            // not read the URL as an option.
            watchUrl = arguments[++i];
            continue;
        } else {
            // The argument is quoted back unless it may hold a password, because the message ends
            // up on the error stream, where it could be seen or logged.
            return fail((mayHoldPassword(argument)
                             ? std::string("unknown argument, one that holds a password")
                             : "unknown argument '" + argument + "'") +
                        " (qm74 --help lists them)");
        }
        // Refuses a repeated mode as well: "--ports --ports" fails at the second one.
        if (command.mode != RunMode::Window) {
            return fail("'" + argument + "' cannot be combined with another mode");
        }
        command.mode = mode;
        if (values == 0) {
            continue;
        }
        // Counts what is left behind the mode's name; i is below the size, so the subtraction
        // cannot wrap. For "--link COM1" that is 2 - 0 - 1 = 1, less than the 2 needed, and the
        // message asks for a port and a device.
        if (arguments.size() - i - 1 < values) {
            return fail(argument + " needs " + (values == 1 ? "a port" : "a port and a device") +
                        ": " + usage);
        }
        // Values are taken by position, whatever they look like: in "--unlink --ports" the second
        // word is tested as a port name, not read as a mode.
        command.portName = arguments[++i];
        if (!isPortName(command.portName)) {
            return fail("'" + command.portName + "' is not a port name (" + portNameRange() + ")");
        }
        if (values == 2) {
            // Not looked at here; linkPort finds out whether the device exists.
            command.device = arguments[++i];
        }
    }
    std::string error;
    if (command.mode == RunMode::Watch) {
        // The broker's options are the watcher's; it publishes nothing.
        if (!publish.url.empty()) {
            return fail("--watch and --mqtt cannot be combined");
        }
        // An empty result is the failure here, and error holds the reason.
        command.watch = watchConfig(watchUrl, publish, error);
        if (!command.watch) {
            return fail(error);
        }
        if (!command.openFile.empty()) {
            return fail("a file to show goes with the window alone, not with --watch");
        }
        return command;
    }
    // Here an empty result is no failure, it also stands for a run that does not publish. That is
    // why the error text is tested and not the optional.
    command.publish = publishConfig(publish, error);
    if (!error.empty()) {
        return fail(error);
    }
    if (!command.openFile.empty() && command.mode != RunMode::Window) {
        return fail("a file to show goes with the window alone, not with another mode");
    }
    if (command.publish && command.mode != RunMode::Window) {
        return fail("--mqtt goes with the window or with --log, not with another mode");
    }
    return command;
}

// The switch names each mode and has no default, so a compiler that warns about unhandled enum
// values points here when a RunMode is added. The return behind it covers a value outside the
// enum.
std::optional<int> answerWithoutWindow(const CommandLine& command,
                                       const std::filesystem::path& dataFolder, std::ostream& out,
                                       std::ostream& err) {
    switch (command.mode) {
        case RunMode::Window:
        case RunMode::Log:
        case RunMode::Ports:
        case RunMode::Link:
        case RunMode::Unlink:
        case RunMode::Watch:
            return std::nullopt;
        case RunMode::Help:
            printHelp(dataFolder, out);
            return kExitOk;
        case RunMode::Version:
            out << "qm74 " << QM74_VERSION << '\n';
            return kExitOk;
        case RunMode::Error:
            // Joined into one string before it is written, so that other output is less likely to
            // land in the middle of the line.
            err << ("qm74: " + command.error + '\n') << std::flush;
            return kExitUsage;
    }
    return kExitUsage;
}

// Ports is answered completely inside the switch, while Link and Unlink leave it with a LinkResult
// and share the reporting below.
std::optional<int> answerPortCommand(const CommandLine& command,
                                     const std::filesystem::path& dataFolder,
                                     const PortFinder& finder, std::ostream& out,
                                     std::ostream& err) {
    LinkResult result;
    switch (command.mode) {
        case RunMode::Ports: {
            // Kept after printing, because the second loop compares every device found with all of
            // them.
            std::vector<ComLead> leads;
            for (const std::string& name : allPortNames()) {
                leads.push_back(whereComLeads(name, dataFolder, finder));
                out << portsLine(leads.back()) << '\n';
            }
            for (const FoundPort& port : finder.list()) {
                // Leaves out devices already shown through a COMn. If COM1 leads to ttyUSB0 and
                // the finder lists ttyUSB0 and ttyUSB1, just ttyUSB1 gets a line of its own here.
                const bool led = std::any_of(leads.begin(), leads.end(), [&port](const ComLead& l) {
                    return leadsTo(l, port);
                });
                if (!led) {
                    out << portsLine(port) << '\n';
                }
            }
            return kExitOk;
        }
        case RunMode::Link:
            result = linkPort(dataFolder, command.portName, command.device, finder);
            break;
        case RunMode::Unlink:
            result = unlinkPort(dataFolder, command.portName);
            break;
        default:
            return std::nullopt;
    }
    if (!result.done) {
        err << ("qm74: " + result.message + '\n') << std::flush;
        return result.noSuchDevice ? kExitUsage : kExitFailure;
    }
    // Looked up after the change, so it describes the new state: for --unlink, where the port
    // leads now that the link is gone.
    const ComLead lead = whereComLeads(command.portName, dataFolder, finder);
    out << (command.mode == RunMode::Link ? result.message : portsLine(lead)) << '\n';
    // Linked all the same: the user may join the group before the next start.
    if (command.mode == RunMode::Link && lead.state.problem == PortProblem::NoAccess) {
        std::string line = "qm74: " + leadText(lead);
        // The advice needs a group to name. With the group "dialout" it reads "sudo usermod -aG
        // dialout $USER"; without one the line ends after the problem.
        if (!lead.state.group.empty()) {
            line += " (sudo usermod -aG " + lead.state.group + " $USER, then log in again)";
        }
        err << (line + '\n') << std::flush;
    }
    return kExitOk;
}
