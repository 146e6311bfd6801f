#pragma once

#include <filesystem>
#include <string>

#include "portfinder.h"

// Where COMn leads now.
struct ComLead {
    std::string name;              // "COM1"
    bool linked = false;           // the data folder holds an entry of that name
    std::filesystem::path target;  // where that entry leads (absolute), else /dev/ttyS(n-1)
    PortState state;               // what is there

    bool operator==(const ComLead&) const = default;
};

// Where "COM1".."COM7" leads with the entries of `folder`, and what is there.
ComLead whereComLeads(const std::string& name, const std::filesystem::path& folder,
                      const PortFinder& finder);

// Whether the COMn leads to that device: the same stable name, or the same device node.
bool leadsTo(const ComLead& lead, const FoundPort& port);

// One line saying where COMn leads: "COM1 → FT232R USB UART (FTDI, A1B2C3), /dev/ttyUSB0",
// "COM3 → /dev/ttyS2: no such port", "COM1 → /dev/ttyS0: the system console".
std::string leadText(const ComLead& lead);

// The line of `qm74 --ports` for a COMn: its target, the node when that differs, whether
// it is only the fallback, then the description and what stops it:
// "COM1 → /dev/serial/by-id/usb-FTDI_X-port0 (/dev/ttyUSB0): FT232R USB UART (FTDI, X)",
// "COM2 → /dev/ttyS1 (no link): no such port".
std::string portsLine(const ComLead& lead);

// The line of `qm74 --ports` for a device no COMn leads to, in the same form:
// "/dev/serial/by-id/usb-FTDI_X-port0 (/dev/ttyUSB0): FT232R USB UART (FTDI, X)".
std::string portsLine(const FoundPort& port);

// The outcome of a change to a COMn link: `message` says what was done, or why nothing was.
struct LinkResult {
    bool done = false;
    std::string message;
    // Linked: what the link now leads to, and whether that is the stable name of the
    // device asked for rather than the device itself.
    std::filesystem::path target;
    bool stableNameUsed = false;
    // Not done because the device asked for does not exist: most likely a typing slip.
    bool noSuchDevice = false;
};

// Makes `folder`/COMn a symbolic link to `device`, atomically (a new link beside it,
// renamed over it), after the checks a user's choice needs: the device must be a terminal
// device and not the system console; a node that has a stable name (/dev/ttyUSB0 reached
// from /dev/serial/by-id) is linked under that name. An entry that is not a symbolic link
// is never replaced.
LinkResult linkPort(const std::filesystem::path& folder, const std::string& name,
                    const std::filesystem::path& device, const PortFinder& finder);

// Removes the link `folder`/COMn, so that COMn falls back to /dev/ttyS(n-1); only a
// symbolic link is removed. No link there is no failure.
LinkResult unlinkPort(const std::filesystem::path& folder, const std::string& name);
