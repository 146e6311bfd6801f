#pragma once

class StopSignals;
class TForm1;

// The window's program ends (TForm1::EndNow) as soon as the event loop sees a stop signal,
// also inside a measurement's waits: the loop watches the signals' pipe.
void endOnStopSignals(TForm1& form, const StopSignals& stopSignals);
