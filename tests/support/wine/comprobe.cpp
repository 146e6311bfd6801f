// Tries to open each of COM1..COM16 as a serial port and compares the ones that work with
// its arguments: status 0 when exactly those did, else 1 with both lists on stderr. Run by
// the wine runner's own tests: only the ports a run maps may be reachable. (Wine lets a
// hidden COMn be opened, as a device that is no serial port: its line settings cannot be
// read, and nothing leads from it to a device of this machine.)
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string expected;
    for (int i = 1; i < argc; ++i) {
        expected += std::string(expected.empty() ? "" : " ") + argv[i];
    }
    std::string opened;
    for (int n = 1; n <= 16; ++n) {
        const std::wstring path = L"\\\\.\\COM" + std::to_wstring(n);
        HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        const bool serial = port != INVALID_HANDLE_VALUE && GetCommState(port, &dcb);
        if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
        }
        if (serial) {
            opened += (opened.empty() ? "COM" : " COM") + std::to_string(n);
        }
    }
    if (opened != expected) {
        std::fprintf(stderr, "opened: [%s], expected: [%s]\n", opened.c_str(), expected.c_str());
        return 1;
    }
    return 0;
}
