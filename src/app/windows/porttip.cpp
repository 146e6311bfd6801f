/*
 * Builds the texts that describe ports and buttons, and the entries of the port menu. findPort and
 * describePort are the base: the button line, the tooltip and the menu look up the target's port
 * through the first. A problem recorded for the button comes before everything else, and the port
 * it would lead to is then not looked up.
 */
#include <algorithm>
#include <cctype>

#include "portlisting.h"
#include "unitline.h"

namespace {

// The casts matter: toupper is undefined for negative values, which UTF-8 bytes above 127 are
// where char is signed. Names of different length are never equal.
bool sameName(const std::string& a, const std::string& b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

// The number of "COM12", for the menu's order; other names last.
int portOrder(const SystemPort& port) {
    const auto name = systemPortName(port.name);
    return name ? std::stoi(name->substr(3)) : 100000;
}

constexpr const char* kArrow = " → ";
constexpr const char* kNoSuchPort = ": no such port";

}  // namespace

// The pointer leads into `ports` and holds only while that list lives unchanged. The first match
// wins.
const SystemPort* findPort(const std::vector<SystemPort>& ports, const std::string& name) {
    const auto it = std::ranges::find_if(
        ports, [&name](const SystemPort& port) { return sameName(port.name, name); });
    return it != ports.end() ? &*it : nullptr;
}

std::string describePort(const SystemPort& port) {
    std::string text = port.friendlyName.empty() ? port.name : port.friendlyName;
    if (text.find(port.name) == std::string::npos) {
        text += " (" + port.name + ")";
    }
    // "(Standard port types)" is the system's word for no maker of its own.
    std::string extra = port.maker.starts_with('(') ? std::string() : port.maker;
    // A maker in brackets and no serial number leave `extra` empty, so no second pair of brackets
    // is added.
    if (!port.serial.empty()) {
        extra += (extra.empty() ? "" : ", ") + port.serial;
    }
    return extra.empty() ? text : text + " (" + extra + ")";
}

std::string buttonLine(int button, const ButtonTarget& target,
                       const std::vector<SystemPort>& ports) {
    const std::string name = portName(button);
    if (!target.problem.empty()) {
        return name + ": " + target.problem;
    }
    std::string line = name + kArrow + target.port + (target.mapped ? "" : " (itself)");
    const SystemPort* port = findPort(ports, target.port);
    return line + (port != nullptr ? ": " + describePort(*port) : kNoSuchPort);
}

std::string portButtonTip(int button, const ButtonTarget& target,
                          const std::vector<SystemPort>& ports) {
    const std::string name = portName(button);
    std::string tip;
    if (!target.problem.empty()) {
        tip = name + ": " + target.problem;
    } else if (const SystemPort* port = findPort(ports, target.port)) {
        // A device without a name of its own is still the port it is.
        tip = name + kArrow + (port->friendlyName.empty() ? port->name : port->friendlyName);
    } else {
        tip = target.mapped ? name + kArrow + target.port + kNoSuchPort : name + kNoSuchPort;
    }
    return tip + "\nRight-click to choose a port.";
}

std::vector<PortMenuEntry> portMenuEntries(int button, const ButtonTarget& target,
                                           std::vector<SystemPort> ports) {
    std::vector<PortMenuEntry> entries;
    const bool known = target.problem.empty();
    if (!known) {
        // The empty port is what makes this a notice: the menu draws it grey and refuses to choose
        // it.
        entries.push_back({target.problem, {}, false, false});
    } else if (target.mapped && findPort(ports, target.port) == nullptr) {
        // Sent to an adapter that is not plugged in: said first, and marked.
        entries.push_back({target.port + ": absent", target.port, true, false});
    }
    // Sorting by number puts COM3 before COM10, which sorting by text would not. Ports of equal
    // rank keep the system's order. `ports` is a copy, so the caller's list is untouched.
    std::ranges::stable_sort(ports, {}, portOrder);
    for (const SystemPort& port : ports) {
        entries.push_back(
            {describePort(port), port.name, known && sameName(port.name, target.port), false});
    }
    const std::string own = portName(button);
    // Added in every case, so the menu is never empty and a link can be undone even with no port
    // present.
    entries.push_back({own + " itself", own, known && !target.mapped, true});
    return entries;
}
