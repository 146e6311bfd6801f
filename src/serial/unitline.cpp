/*
 * Converts between the unit's port numbers and their names. The accepted range comes from
 * kFirstPort and kLastPort throughout, and isPortName rests on portNumber, so the two cannot
 * disagree.
 */
#include "unitline.h"

namespace {
constexpr std::string_view kPrefix = "COM";
}

std::string portName(int number) { return std::string(kPrefix) + std::to_string(number); }

std::optional<int> portNumber(std::string_view name) {
    // The exact length allows one digit only: "COM12" is refused here, and an empty name never
    // reaches back().
    if (name.size() != kPrefix.size() + 1 || name.substr(0, kPrefix.size()) != kPrefix) {
        return std::nullopt;
    }
    // "COM4" gives 4; "COM0" gives 0 and a letter gives a number above 7, so the range test
    // refuses both.
    const int number = name.back() - '0';
    if (number < kFirstPort || number > kLastPort) {
        return std::nullopt;
    }
    return number;
}

bool isPortName(std::string_view name) { return portNumber(name).has_value(); }

std::vector<std::string> allPortNames() {
    std::vector<std::string> names;
    for (int number = kFirstPort; number <= kLastPort; ++number) {
        names.push_back(portName(number));
    }
    return names;
}

std::string portNameRange() { return portName(kFirstPort) + " to " + portName(kLastPort); }
