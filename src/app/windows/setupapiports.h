#pragma once

#include <string>
#include <string_view>

#include "portlisting.h"

// The ports of the system's "Ports (COM & LPT)" class that are present, each with the
// name Device Manager shows for it, its maker and the serial number of its USB device.
// Nothing is opened: only the system's records of the devices are read.
class SetupApiPortListing : public PortListing {
  public:
    std::vector<SystemPort> ports() const override;
};

// The serial number in a device instance id, as USB devices carry it: the last part of
// "USB\VID_2341&PID_0043\85739313737351F0B1E1", the third field of FTDI's
// "FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000". Empty for an id the system made up itself (it
// holds '&': "USB\VID_1A86&PID_7523\5&2B3C4D&0&2") and for other buses.
std::string serialNumberOf(std::string_view instanceId);

// Whether the id is that of one interface of a composite USB device ("...&MI_00\..."),
// whose serial number is its parent's.
bool isUsbInterface(std::string_view instanceId);
