// Closes the program's window as a user does (WM_CLOSE), for the installer's test: wine's
// taskkill finds processes by their image name, which wine run by qemu-user cannot read
// from another process, so it finds none there.
//
//   qm74-closewindow.exe    status 0 when a window was asked to close, 1 when none is open
#include <windows.h>

#include <iterator>

#include "controlids.h"

namespace {

BOOL CALLBACK closeOne(HWND window, LPARAM closed) {
    wchar_t name[64] = {};
    if (GetClassNameW(window, name, static_cast<int>(std::size(name))) > 0 &&
        lstrcmpW(name, kFormClassName) == 0) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        ++*reinterpret_cast<int*>(closed);
    }
    return TRUE;
}

}  // namespace

int wmain() {
    int closed = 0;
    EnumWindows(closeOne, reinterpret_cast<LPARAM>(&closed));
    return closed > 0 ? 0 : 1;
}
