#pragma once

// The option boxes of the window, by their number there. All but the monitor switch are
// kept in the settings record.
enum class Option { SioMonitor = 1, Ch1 = 2, Ch2 = 3, LineMode = 4, SingleSweep = 5, AutoSave = 6 };
