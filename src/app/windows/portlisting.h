#pragma once

#include <string>
#include <vector>

#include "portmap.h"

// A serial port the system knows of: its COM name and how the system names the device.
// Every text is UTF-8 and may be empty except the name.
struct SystemPort {
    std::string name;          // "COM12"
    std::string friendlyName;  // "USB Serial Port (COM12)"
    std::string maker;         // "FTDI"
    std::string serial;        // "A1B2C3"

    bool operator==(const SystemPort&) const = default;
};

// The serial ports present now, as the system lists them (SetupAPI on Windows; a made-up
// list in tests), found without opening any of them.
class PortListing {
  public:
    virtual ~PortListing() = default;
    virtual std::vector<SystemPort> ports() const = 0;
};

// The port of that name among `ports` (names ignore case), or null.
const SystemPort* findPort(const std::vector<SystemPort>& ports, const std::string& name);

// "USB Serial Port (COM12) (FTDI, A1B2C3)": the system's name for the device (with the
// port's name when it does not hold it), then the maker and the serial number in brackets,
// the empty ones left out.
std::string describePort(const SystemPort& port);

// The line of `qm74 --ports` for a button: "COM1 → COM12: USB Serial Port (COM12) (FTDI,
// A1B2C3)", "COM2 → COM2 (itself): no such port", "COM3: ports.txt line 2 ...".
std::string buttonLine(int button, const ButtonTarget& target,
                       const std::vector<SystemPort>& ports);

// A port button's tooltip: "COM3 → USB Serial Port (COM12)", "COM5: no such port",
// "COM4 → COM9: no such port", or the bad line of ports.txt about it.
std::string portButtonTip(int button, const ButtonTarget& target,
                          const std::vector<SystemPort>& ports);

// One entry of the menu a right-click opens on a port button.
struct PortMenuEntry {
    std::string text;
    std::string port;      // what choosing it makes the button open; empty: nothing to choose
    bool checked = false;  // where the button leads now
    bool separatorBefore = false;

    bool operator==(const PortMenuEntry&) const = default;
};

// The menu of button `button`: the bad line about it (not to be chosen), the port it is
// sent to when that is not present, one entry per port present in the order of their
// numbers, then "COMn itself". Those the button reaches now are checked.
std::vector<PortMenuEntry> portMenuEntries(int button, const ButtonTarget& target,
                                           std::vector<SystemPort> ports);
