#include <algorithm>
#include <cctype>

#include "portlisting.h"

namespace {
bool sameName(const std::string& a, const std::string& b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}
}  // namespace

std::string portButtonTip(const std::string& name, const std::vector<SystemPort>& ports) {
    const auto it = std::ranges::find_if(
        ports, [&name](const SystemPort& port) { return sameName(port.name, name); });
    if (it == ports.end()) {
        return name + ": no such port";
    }
    // A device without a name of its own is still the port it is.
    return name + " → " + (it->friendlyName.empty() ? it->name : it->friendlyName);
}
