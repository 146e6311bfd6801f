#pragma once

// What the programs that drive qm74.exe under wine share: findings on stdout, waits with
// deadlines, the controls' texts and states read with deadlines, clicks as a user makes
// them, and the program started and closed.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "controlids.h"

namespace driverkit {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline int g_failures = 0;

inline void fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    std::fflush(stdout);
    ++g_failures;
}

inline void note(const std::string& what) {
    std::printf("ok %s\n", what.c_str());
    std::fflush(stdout);
}

inline void check(bool held, const std::string& what, const std::string& otherwise) {
    if (held) {
        note(what);
    } else {
        fail(otherwise);
    }
}

inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

inline std::wstring wide(const std::string& text) {
    std::wstring out(text.size() * 2 + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

inline std::string narrow(const std::wstring& text) {
    std::string out(text.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Sent with a deadline: the window handles messages inside its waits, but not while a
// step of the measurement runs.
inline std::wstring textOf(HWND hwnd) {
    wchar_t text[256] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 255, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000,
                        &length);
    return std::wstring(text, length);
}

inline bool checked(HWND hwnd) {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(hwnd, BM_GETCHECK, 0, 0, SMTO_NORMAL, 2000, &state);
    return state == BST_CHECKED;
}

// The first top-level window that `wanted` accepts, or null. Walked without a callback, so
// that nothing depends on a lambda's calling convention (stdcall in 32-bit Windows).
inline HWND findTopWindow(const std::function<bool(HWND)>& wanted) {
    HWND hwnd = nullptr;
    while ((hwnd = FindWindowExW(nullptr, hwnd, nullptr, nullptr)) != nullptr) {
        if (wanted(hwnd)) {
            return hwnd;
        }
    }
    return nullptr;
}

inline bool hasClass(HWND hwnd, const wchar_t* name) {
    wchar_t actual[64] = {};
    GetClassNameW(hwnd, actual, 64);
    return std::wcscmp(actual, name) == 0;
}

// A click as the user makes it, without waiting for its handler (START's runs for the
// whole measurement).
inline void click(HWND form, std::string_view name) {
    PostMessageW(GetDlgItem(form, controlId(name)), BM_CLICK, 0, 0);
}

// The display's resolution (the prefix's LogPixels) for the programs started after it.
inline void setDisplayDpi(unsigned dpi) {
    const DWORD value = dpi;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &value,
                    sizeof value);
    RegSetKeyValueW(HKEY_LOCAL_MACHINE,
                    L"System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts",
                    L"LogPixels", REG_DWORD, &value, sizeof value);
}

// The window's font as the metric twin Debian ships (IPA P Gothic), as on Windows; or, without
// `fontSubstitute`, missing, as on Windows without its Japanese fonts. Read by each program
// wine starts afterwards.
inline void useFontSubstitute(bool fontSubstitute) {
    const std::wstring font = wide("ＭＳ Ｐゴシック");
    const wchar_t* substitutes =
        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes";
    if (fontSubstitute) {
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, substitutes, font.c_str(), REG_SZ, L"IPAPGothic",
                        sizeof(L"IPAPGothic"));
    } else {
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, substitutes, font.c_str());
    }
}

// Starts qm74.exe in `folder`, with `arguments` when given, and waits for its window, shown
// and past FormShow; null (and a finding) when there is none. Under wine on a display without a
// window manager: wine draws the window's frame itself; the font as useFontSubstitute says.
inline HWND startProgram(const wchar_t* exe, const std::filesystem::path& folder,
                         PROCESS_INFORMATION& process, const std::wstring& arguments = L"",
                         bool fontSubstitute = true) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Decorated", REG_SZ, L"N",
                    sizeof(L"N"));
    useFontSubstitute(fontSubstitute);
    std::wstring commandLine = L"\"" + std::wstring(exe) + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        fail("qm74.exe cannot be started");
        return nullptr;
    }
    HWND form = nullptr;
    if (!waitFor([&form] { return (form = FindWindowW(kFormClassName, L"QM-74")) != nullptr; },
                 60s)) {
        fail("no window QM-74");
        TerminateProcess(process.hProcess, 1);
        return nullptr;
    }
    // FormShow has run once the window is visible.
    waitFor([form] { return IsWindowVisible(form) != FALSE; }, 10s);
    std::this_thread::sleep_for(500ms);
    return form;
}

// Closes the window and checks that the program ends with status 0.
inline void closeProgram(HWND form, PROCESS_INFORMATION& process) {
    PostMessageW(form, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 15000) != WAIT_OBJECT_0) {
        fail("qm74.exe did not end after the window was closed");
        TerminateProcess(process.hProcess, 1);
    } else {
        DWORD status = 1;
        GetExitCodeProcess(process.hProcess, &status);
        if (status != 0) {
            fail("qm74.exe ended with status " + std::to_string(status));
        } else {
            note("closed, status 0");
        }
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The window's tooltip control: a window of its own, owned by the form.
inline HWND tooltipOf(HWND form) {
    HWND tip = nullptr;
    while ((tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) != nullptr) {
        if (GetWindow(tip, GW_OWNER) == form) {
            return tip;
        }
    }
    return nullptr;
}

}  // namespace driverkit
