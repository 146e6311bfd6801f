/*
 * Turns the three port options into text for the two outputs and an exit status, printing nothing
 * itself. answerPortCommand recognises the option, counts its arguments and fetches the present
 * ports once. --ports goes to listPorts, while --link and --unlink check the button, then the
 * port, and only then call mapButton. The reply to a change reads the map again, so it tells what
 * is stored.
 */
#include "portcommand.h"

#include <algorithm>

#include "exitstatus.h"
#include "portmap.h"
#include "unitline.h"

const char* const kPortCommandHelp =
    "      --ports    where COM1..COM7 lead, then the serial ports present that no\n"
    "                 button leads to\n"
    "      --link COMn COMm\n"
    "                 make the button COMn open the port COMm (COMm or \\\\.\\COMm)\n"
    "      --unlink COMn\n"
    "                 the button COMn opens COMn itself again\n";

namespace {

// Adds the program's prefix and the newline, so callers pass bare text; `out` stays empty on a
// failure.
PortCommandAnswer failure(int status, const std::string& message) {
    return {{}, "qm74: " + message + "\n", status};
}

// The button named by `text` ("COM3", any case), or the one line saying why it is none.
std::optional<int> buttonOf(const std::string& text, std::string& error) {
    // Dropping the three letters leaves the number: "COM12" gives 12, which is beyond the buttons.
    // The 0 for no name is not returned, because the test below needs `name` too.
    const auto name = systemPortName(text);
    const int number = name ? std::stoi(name->substr(3)) : 0;
    // A backslash rules out the device form: \\.\COM3 can name a port, but a button is written
    // COM3.
    if (name && number <= kLastPort && text.find('\\') == std::string::npos) {
        return number;
    }
    error =
        name && number > kLastPort
            ? text + " is beyond " + portName(kLastPort) + ": the buttons are " + portNameRange()
            : "'" + text + "' is not a port button (" + portNameRange() + ")";
    return std::nullopt;
}

PortCommandAnswer listPorts(const std::filesystem::path& folder,
                            const std::vector<SystemPort>& ports) {
    PortCommandAnswer answer;
    const ParsedPortMap parsed = readPortMap(folder);
    std::vector<std::string> reached;
    for (int button = kFirstPort; button <= kLastPort; ++button) {
        const ButtonTarget target = buttonTarget(parsed, button);
        answer.out += buttonLine(button, target, ports) + "\n";
        reached.push_back(target.port);
    }
    for (const SystemPort& port : ports) {
        // Each port is wrapped in a list of one so that findPort compares the names ignoring case.
        // With COM3 leading to COM12, a present COM12 is not listed a second time.
        if (std::ranges::none_of(reached, [&port](const std::string& name) {
                return findPort({port}, name) != nullptr;
            })) {
            answer.out += describePort(port) + "\n";
        }
    }
    // The lines about no button are said too: they are what the user meant to change.
    for (const PortMapProblem& problem : parsed.problems) {
        if (!problem.button) {
            answer.err += "qm74: " + problem.message + "\n";
        }
    }
    return answer;
}

}  // namespace

std::optional<PortCommandAnswer> answerPortCommand(const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& dataFolder,
                                                   const PortListing& listing) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    const std::string& mode = arguments.front();
    // How many arguments follow the option. An unknown option gets 2 as well, but is turned away
    // before the count is used.
    const std::size_t values = mode == "--ports" ? 0 : mode == "--unlink" ? 1 : 2;
    if (mode != "--ports" && mode != "--link" && mode != "--unlink") {
        return std::nullopt;
    }
    const std::string usage = mode == "--ports"    ? "--ports"
                              : mode == "--unlink" ? "--unlink COMn"
                                                   : "--link COMn COMm";
    // Past this test arguments[1] exists, and for --link arguments[2]. Inside it, a count that is
    // not too small is at least values + 2, so the surplus argument can be quoted: `--unlink COM3
    // COM4` complains about COM4.
    if (arguments.size() != values + 1) {
        return failure(kExitUsage,
                       (arguments.size() <= values
                            ? mode + " needs " + (values == 1 ? "a button" : "a button and a port")
                            : "'" + arguments[values + 1] + "' is one argument too many") +
                           ": " + usage);
    }
    const std::vector<SystemPort> ports = listing.ports();
    if (mode == "--ports") {
        return listPorts(dataFolder, ports);
    }
    std::string error;
    const auto button = buttonOf(arguments[1], error);
    if (!button) {
        return failure(kExitUsage, error);
    }
    // --unlink keeps this value: mapping a button to its own port name is how a link is undone.
    std::string port = portName(*button);
    if (mode == "--link") {
        const auto named = systemPortName(arguments[2]);
        if (!named) {
            return failure(kExitUsage,
                           "'" + arguments[2] + "' is not a port name (COMn or \\\\.\\COMn)");
        }
        port = *named;
        // Sending a button to its own port is undoing the link, whatever is there.
        if (port != portName(*button) && findPort(ports, port) == nullptr) {
            return failure(kExitUsage,
                           port + ": no such port (qm74 --ports lists the ports present)");
        }
    }
    const PortMapChange change = mapButton(dataFolder, *button, port);
    if (!change.done) {
        return failure(kExitFailure, change.message);
    }
    return PortCommandAnswer{
        buttonLine(*button, buttonTarget(dataFolder, *button), ports) + "\n", {}, kExitOk};
}
