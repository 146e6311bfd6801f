#pragma once

#include <string>
#include <vector>

// A serial port the system knows of: its COM name and how the system names the device.
struct SystemPort {
    std::string name;          // "COM3"
    std::string friendlyName;  // "USB Serial Port (COM3)", UTF-8; may be empty
};

// The serial ports present now, as the system lists them (SetupAPI on Windows; a made-up
// list in tests).
class PortListing {
  public:
    virtual ~PortListing() = default;
    virtual std::vector<SystemPort> ports() const = 0;
};

// A port button's tooltip: "COM3 → USB Serial Port (COM3)", or "COM5: no such port".
std::string portButtonTip(const std::string& name, const std::vector<SystemPort>& ports);
