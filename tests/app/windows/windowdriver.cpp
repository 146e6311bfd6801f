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
#include "driverkit.h"
#include "formlayout.h"

namespace {

using namespace driverkit;
using namespace std::chrono_literals;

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
    PROCESS_INFORMATION process{};
    const HWND form = startProgram(argv[1], folder, process);
    if (form == nullptr) {
        return 1;
    }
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

    closeProgram(form, process);
    return g_failures == 0 ? 0 : 1;
}
