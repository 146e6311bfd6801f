#pragma once

#include <windows.h>

// Whether a failed write of the log with this error means that the reader of its pipe has
// gone (`qm74 --log COM1 | more` quit after a screen, a closed PowerShell pipeline): the
// log then ends as a stop does, not as a write failure.
bool meansReaderQuit(DWORD error);
