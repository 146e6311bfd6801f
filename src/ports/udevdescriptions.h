#pragma once

#include <map>
#include <string>

#include "portfinder.h"

// The descriptions udev keeps for the system's terminal devices (through libudev, over
// the real /sys and udev's own records): model, vendor and serial number.
DescriptionLookup udevDescriptionLookup();

// udev's encoded strings ("FT232R\x20USB\x20UART  ") as text: every \xNN escape decoded,
// the trailing padding dropped, and each control character (an escape sequence meant
// for a terminal, say) replaced by U+FFFD.
std::string decodeUdevString(const std::string& encoded);

// udev's properties of a device (ID_MODEL_ENC, ID_VENDOR, ID_SERIAL_SHORT, ...).
using UdevProperties = std::map<std::string, std::string>;

// The description from udev's properties: the model and the vendor in the device's own
// spelling (the encoded property), else the plain one with spaces for its '_', else the
// name from udev's hardware database; the serial number as the device gives it
// (ID_SERIAL_SHORT), never udev's long vendor_model_serial (ID_SERIAL). Control
// characters are replaced in each, as in decodeUdevString.
DeviceDescription descriptionOf(const UdevProperties& properties);
