#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

// What a Windows process holds of the kernel, counted the same way on Windows and under
// wine, where the system's own counts read 0 (-1 for what cannot be read). For the soak
// programs, of another process or of their own.

template <typename Function>
Function fromNtdll(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

// Kernel handles: GetProcessHandleCount where it tells (Windows), else the system's list of
// every process's handles (wine).
long kernelHandles(HANDLE process, DWORD processId);
long threadCount(DWORD processId);
// The private bytes in KiB: the commit charge, which wine tells for another process as well
// (its PrivateUsage reads 0 there).
long privateKiB(HANDLE process);
