// Drives qm74.exe as a user would, from another program on the same desktop (under wine in
// the test): checks the window and its controls against the layout, selects COM1, sets
// the interval to 1 and the automatic save on, runs a whole sweep, then STOP, RESET and
// COPY, and closes the window. One line per finding on stdout; exit status 0 when all
// held.
//
//   qm74-windriver.exe QM74_EXE FOLDER
//
// FOLDER is the program's current folder (where QM0.bmp goes). When the sweep is saved the
// driver writes FOLDER\screenshot.request and waits up to 20 s for FOLDER\screenshot.done,
// so that the caller can take a picture of the screen.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "controlids.h"
#include "formlayout.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int g_failures = 0;

void fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    std::fflush(stdout);
    ++g_failures;
}

void note(const std::string& what) {
    std::printf("ok %s\n", what.c_str());
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

std::wstring wide(const std::string& text) {
    std::wstring out(text.size() * 2 + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string narrow(const std::wstring& text) {
    std::string out(text.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Sent with a deadline: the window handles messages inside its waits, but not while a
// step of the measurement runs.
std::wstring textOf(HWND hwnd) {
    wchar_t text[256] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 255, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000,
                        &length);
    return std::wstring(text, length);
}

bool checked(HWND hwnd) {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(hwnd, BM_GETCHECK, 0, 0, SMTO_NORMAL, 2000, &state);
    return state == BST_CHECKED;
}

// A click as the user makes it, without waiting for its handler (START's runs for the
// whole measurement).
void click(HWND form, std::string_view name) {
    PostMessageW(GetDlgItem(form, controlId(name)), BM_CLICK, 0, 0);
}

void checkLayout(HWND form) {
    RECT client;
    GetClientRect(form, &client);
    if (client.right != 872 || client.bottom != 591) {
        fail("client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    } else {
        note("client area 872x591");
    }
    int wrong = 0;
    for (const ControlLayout& c : formLayout()) {
        HWND hwnd = GetDlgItem(form, controlId(c.name));
        RECT box;
        GetWindowRect(hwnd, &box);
        MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&box), 2);
        const ClientPlace place = clientPlace(c);
        const int width = box.right - box.left;
        const int height = box.bottom - box.top;
        // A label sizes itself to its caption, and a box widens to show its caption,
        // never below its place in the layout.
        const bool fits = c.kind == ControlKind::Label || c.kind == ControlKind::CheckBox ||
                          c.kind == ControlKind::RadioButton;
        const bool widthRight = fits ? width >= c.width : width == c.width;
        if (hwnd == nullptr || box.left != place.x || box.top != place.y || !widthRight ||
            height != c.height) {
            fail(std::string(c.name) + " at " + std::to_string(box.left) + "," +
                 std::to_string(box.top) + " " + std::to_string(width) + "x" +
                 std::to_string(height));
            ++wrong;
            continue;
        }
        if (c.kind != ControlKind::Memo && c.kind != ControlKind::Image && c.name != "Edit1" &&
            narrow(textOf(hwnd)) != c.caption) {
            fail(std::string(c.name) + " says '" + narrow(textOf(hwnd)) + "'");
            ++wrong;
        }
    }
    if (wrong == 0) {
        note("every control at its place with its text");
    }
}

// The picture on the clipboard, as its information header and pixels say.
void checkClipboard(HWND form, const std::filesystem::path& folder) {
    if (!OpenClipboard(form)) {
        fail("clipboard cannot be opened");
        return;
    }
    HANDLE data = GetClipboardData(CF_DIB);
    if (data == nullptr) {
        fail("no CF_DIB on the clipboard");
    } else {
        const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data));
        const SIZE_T size = GlobalSize(data);
        if (header->biWidth != 872 || std::abs(header->biHeight) != 591) {
            fail("clipboard picture " + std::to_string(header->biWidth) + "x" +
                 std::to_string(header->biHeight));
        } else {
            note("clipboard holds a picture of 872x591");
            // Kept for the caller, who compares it with the saved picture.
            std::FILE* out = _wfopen((folder / L"clipboard.dib").c_str(), L"wb");
            if (out != nullptr) {
                std::fwrite(header, 1, size, out);
                std::fclose(out);
            }
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qm74-windriver QM74_EXE FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[2];
    // Under wine on a display without a window manager: wine draws the window's frame
    // itself, and the window's font is the metric twin Debian ships (IPA P Gothic), as
    // on Windows. Read by each program wine starts afterwards.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Decorated", REG_SZ, L"N",
                    sizeof(L"N"));
    const std::wstring font = wide("ＭＳ Ｐゴシック");
    RegSetKeyValueW(HKEY_LOCAL_MACHINE,
                    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                    font.c_str(), REG_SZ, L"IPAPGothic", sizeof(L"IPAPGothic"));
    std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        fail("qm74.exe cannot be started");
        return 1;
    }

    HWND form = nullptr;
    if (!waitFor([&form] { return (form = FindWindowW(kFormClassName, L"QM-74")) != nullptr; },
                 60s)) {
        fail("no window QM-74");
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    // FormShow has run once the window is visible.
    waitFor([form] { return IsWindowVisible(form) != FALSE; }, 10s);
    std::this_thread::sleep_for(500ms);
    checkLayout(form);

    const auto control = [form](std::string_view name) {
        return GetDlgItem(form, controlId(name));
    };
    click(form, "RadioButton9");  // COM1
    click(form, "Button10");      // interval -10: 1
    click(form, "CheckBox6");     // automatic save on
    if (waitFor(
            [&] {
                return checked(control("RadioButton9")) && !checked(control("RadioButton10")) &&
                       textOf(control("Edit2")) == L"1" && checked(control("CheckBox6"));
            },
            10s)) {
        note("COM1 selected, interval 1, automatic save on");
    } else {
        fail("the settings clicks did not take");
    }

    click(form, "Button3");  // START
    const std::wstring ended = wide("データ取り込み終了");
    const bool saved = waitFor(
        [&] {
            return std::filesystem::exists(folder / "QM0.bmp") &&
                   std::filesystem::exists(folder / "QM0.csv");
        },
        150s);
    if (!saved) {
        fail("no QM0.bmp and QM0.csv after a sweep");
    } else {
        note("QM0.bmp and QM0.csv saved");
    }
    if (waitFor([&] { return textOf(control("Label3")) == ended; }, 10s)) {
        note("status says the measurement has ended");
    } else {
        fail("status says '" + narrow(textOf(control("Label3"))) + "'");
    }
    DWORD_PTR thumbnail = 0;
    SendMessageTimeoutW(control("Image1"), STM_GETIMAGE, IMAGE_BITMAP, 0, SMTO_NORMAL, 2000,
                        &thumbnail);
    if (thumbnail == 0) {
        fail("no thumbnail");
    } else {
        note("thumbnail shown");
    }

    // The caller takes its picture of the screen now.
    std::FILE* request = _wfopen((folder / L"screenshot.request").c_str(), L"w");
    if (request != nullptr) {
        std::fclose(request);
    }
    waitFor([&] { return std::filesystem::exists(folder / "screenshot.done"); }, 20s);

    click(form, "Button4");  // STOP, with nothing running: a beep only
    click(form, "Button7");  // RESET: one tick's pulse
    click(form, "Button8");  // COPY
    std::this_thread::sleep_for(1500ms);
    checkClipboard(form, folder);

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
    return g_failures == 0 ? 0 : 1;
}
