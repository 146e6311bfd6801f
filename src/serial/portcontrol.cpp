/*
 * Sets a serial port's line format and drives its DTR and RTS lines.
 */
#include "portcontrol.h"

#include "unitline.h"
#include "wait.h"

void ApplyLineFormat(SerialPort& port, std::uint32_t baud) {
    // Read first, so that settings not assigned below keep the port's values.
    LineSettings settings = port.getState();
    settings.BaudRate = baud;
    settings.ByteSize = 8;
    settings.Parity = 0;
    settings.StopBits = 0;
    port.setState(settings);
}

// Leaves RTS clear, whereas PulseReset ends with it set.
void SetMeasuringLines(SerialPort& port) {
    port.escape(LineFunction::SetDtr);
    port.escape(LineFunction::ClearRts);
}

void PulseReset(SerialPort& port, std::int16_t& ReplyTicks, MessagePump& pump) {
    port.escape(LineFunction::SetRts);
    port.escape(LineFunction::ClearDtr);
    // Holds DTR clear for the wait; without it the pulse would end at once.
    WaitTicks(ReplyTicks, 1, pump);
    port.escape(LineFunction::SetRts);
    port.escape(LineFunction::SetDtr);
}

// The character must be a decimal digit: '3' gives 3.
std::string portNameForDigit(char digit) { return portName(digit - '0'); }
