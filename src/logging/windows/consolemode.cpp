#include "consolemode.h"

#include <atomic>

namespace {

// The console's input while a run holds it, and the mode it had; read by a console event's
// thread too.
std::atomic<HANDLE> g_input{nullptr};
std::atomic<DWORD> g_saved{0};

}  // namespace

DWORD runInputMode(DWORD mode) { return (mode | ENABLE_EXTENDED_FLAGS) & ~ENABLE_QUICK_EDIT_MODE; }

ConsoleInputMode::ConsoleInputMode() {
    // The console's own input, also when standard input comes from a file or a pipe.
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE) {
        return;
    }
    if (!GetConsoleMode(input, &mode) || !SetConsoleMode(input, runInputMode(mode))) {
        CloseHandle(input);
        return;
    }
    g_saved = mode;
    g_input = input;
}

ConsoleInputMode::~ConsoleInputMode() {
    restoreConsoleInputMode();
    if (const HANDLE input = g_input.exchange(nullptr)) {
        CloseHandle(input);
    }
}

void restoreConsoleInputMode() {
    if (const HANDLE input = g_input) {
        SetConsoleMode(input, g_saved);
    }
}
