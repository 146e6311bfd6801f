#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "portlink.h"

// One entry of the menu a right-click opens on a port button.
struct PortMenuEntry {
    enum class Kind {
        Device,     // links COMn to `device`
        NoLink,     // removes the link: COMn falls back to its ttyS node
        OtherFile,  // asks for a device file
    };
    Kind kind = Kind::Device;
    std::string text;
    std::filesystem::path device;
    bool checked = false;  // where COMn leads now: choosing it writes no link
    bool enabled = true;

    bool operator==(const PortMenuEntry&) const = default;
};

// The menu of COMn, from where it leads now and the devices found: first the device it is
// linked to when that is not among them (unplugged, say), then one entry per device found
// (those that cannot be used greyed out with the reason), then "no link" and "other device
// file…". `fallback` is the ttyS node COMn opens without a link.
std::vector<PortMenuEntry> portMenuEntries(const ComLead& lead, const std::vector<FoundPort>& found,
                                           const std::filesystem::path& fallback);

// The port button's tooltip: where it leads now, and how to change that.
std::string portButtonTip(const ComLead& lead);
