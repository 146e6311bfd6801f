/*
 * Text goes to the process's own standard handle when it has one, else to a console handle opened
 * for that single write and closed after it; ErrorStream takes the same path through its buffer's
 * sync().
 */
#include "console.h"

#include <windows.h>

#include "consoletext.h"

namespace {

// The console of the program that started this one, where its prompt is; null when it
// has none.
HANDLE parentConsole() {
    // Being static, the attach is tried once, at the first write that needs it, and its outcome is
    // kept.
    static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
    if (!attached) {
        return nullptr;
    }
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

void write(DWORD which, const std::string& text) {
    HANDLE handle = GetStdHandle(which);
    bool own = false;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        handle = parentConsole();
        own = true;
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            return;
        }
    }
    writeText(handle, text);
    if (own) {
        CloseHandle(handle);
    }
}

}  // namespace

void writeOut(const std::string& text) { write(STD_OUTPUT_HANDLE, text); }
void writeError(const std::string& text) { write(STD_ERROR_HANDLE, text); }

int ErrorStream::Buffer::sync() {
    writeError(str());
    // Emptied so that the next flush does not write this text again.
    str({});
    return 0;
}
