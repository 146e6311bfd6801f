#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messagepump.h"
#include "serialport.h"

constexpr std::size_t kMeasureQueueSize = 50000;
constexpr std::size_t kPortButtonQueueSize = 10000;

// The unit's line format at the given speed: 8 data bits, no parity, one stop bit;
// everything else stays as the driver reported it.
void ApplyLineFormat(SerialPort& port, std::uint32_t baud);

// DTR set, then RTS cleared: the lines the unit expects while it is measured.
void SetMeasuringLines(SerialPort& port);

// The reset pulse: RTS set, DTR cleared until the next tick, then both set.
void PulseReset(SerialPort& port, std::int16_t& ReplyTicks, MessagePump& pump);

// "COM1".."COM7" for the digits '1'..'7'.
std::string portNameForDigit(char digit);
