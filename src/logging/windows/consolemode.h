#pragma once

#include <windows.h>

// The input mode of the log's console during a run: QuickEdit off, since a click in a
// console with it on starts a selection and holds every write to the console until the
// selection ends (the pass would stop and samples be missed); the extended flags on,
// without which the system ignores that bit. The rest as it was.
DWORD runInputMode(DWORD mode);

// While an object of this class lives, the console the run was started in, if any, is in
// runInputMode, and the mode it had comes back at every end: when the object goes, and
// through restoreConsoleInputMode() before the system's own way out. One at a time.
class ConsoleInputMode {
  public:
    ConsoleInputMode();
    ~ConsoleInputMode();
    ConsoleInputMode(const ConsoleInputMode&) = delete;
    ConsoleInputMode& operator=(const ConsoleInputMode&) = delete;
};

// Gives the console back the mode it had before the run; nothing without a run.
void restoreConsoleInputMode();
