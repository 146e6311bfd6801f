#pragma once

#include <string>

#include "portfinder.h"

// The descriptions udev keeps for the system's terminal devices (through libudev, over
// the real /sys and udev's own records): model, vendor and serial number.
DescriptionLookup udevDescriptionLookup();

// udev's encoded strings ("FT232R\x20USB\x20UART  ") as text: every \xNN escape decoded,
// the trailing padding dropped.
std::string decodeUdevString(const std::string& encoded);
