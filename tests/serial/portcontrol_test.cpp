/*
 * Checks the order of the calls that reach the port, using a RecordingPort that logs them and a
 * ScriptedPump that runs test code at a chosen tick of a wait. The order matters as much as the
 * calls.
 */
#include "portcontrol.h"

#include <gtest/gtest.h>

#include "recordingport.h"
#include "scriptedpump.h"

namespace {

using Lines = std::vector<std::string>;

// What the step writes back on a real terminal is shown by the serial port's own tests.
TEST(PortControl, LineFormatReadsTheSettingsThenWritesTheUnitsFormat) {
    RecordingPort port;
    port.open("COM3");
    port.calls.clear();
    ApplyLineFormat(port, 38400);
    EXPECT_EQ(port.calls, (Lines{"getState", "setState 38400 8 0 0"}));
}

TEST(PortControl, MeasuringLinesSetDtrThenClearRts) {
    RecordingPort port;
    SetMeasuringLines(port);
    EXPECT_EQ(port.lineCalls(), (Lines{"SETDTR", "CLRRTS"}));
}

TEST(PortControl, ResetPulseHoldsDtrLowUntilTheNextTick) {
    FormState state;
    RecordingPort port;
    ScriptedPump pump(state);
    Lines atTick;
    // The snapshot is taken during the wait, so it shows that DTR is still low then and rises
    // afterwards.
    pump.at(1, [&] { atTick = port.lineCalls(); });
    PulseReset(port, state.ReplyTicks, pump);

    EXPECT_EQ(atTick, (Lines{"SETRTS", "CLRDTR"}));
    EXPECT_EQ(port.lineCalls(), (Lines{"SETRTS", "CLRDTR", "SETRTS", "SETDTR"}));
    EXPECT_EQ(pump.ticks(), 1);
    EXPECT_EQ(state.ReplyTicks, 0);
}

TEST(PortControl, ResetInsideResetEndsBothTogether) {
    FormState state;
    RecordingPort port;
    ScriptedPump pump(state);
    // A second RESET handled inside the first pulse's wait.
    pump.at(1, [&] { PulseReset(port, state.ReplyTicks, pump); });
    PulseReset(port, state.ReplyTicks, pump);
    // The inner pulse runs whole between the two halves of the outer one, and the tick count they
    // share must still return to 0.
    EXPECT_EQ(port.lineCalls(), (Lines{"SETRTS", "CLRDTR", "SETRTS", "CLRDTR", "SETRTS", "SETDTR",
                                       "SETRTS", "SETDTR"}));
    EXPECT_EQ(state.ReplyTicks, 0);
}

}  // namespace
