// Drives qm74.exe with CSV files, from another program on the same desktop (under wine in
// the test), the simulated unit on COM1. Two sweeps are measured and saved with their
// numbers (dots and both channels; lines with CH1 hidden), kept as dots.* and lines.*; after
// each, its CSV is opened by a new qm74.exe from its command line and the window copied.
// A log with a gap (FOLDER\night.csv, written by the caller) is paged with the keys and the
// wheel, and a bad file (FOLDER\bad.csv) must bring the error box. One line per finding on
// stdout; exit status 0 when all held.
//
//   qm74-viewdriver.exe QM74_EXE FOLDER
//
// Files the caller reads: dots.bmp, lines.bmp (the saved pictures), dots-view.dib and
// lines-view.dib (the clipboard after COPY in the window showing the numbers), readout.txt
// (the tooltip over the first column after the gap in night.csv, UTF-8).
// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <fstream>
#include <string>

#include "controlids.h"
#include "driverkit.h"
#include "plot.h"

namespace {

using namespace driverkit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Window {
    HWND form = nullptr;
    PROCESS_INFORMATION process{};

    HWND control(std::string_view name) const { return GetDlgItem(form, controlId(name)); }
    std::string status() const { return narrow(textOf(control("Label3"))); }
    bool statusBecomes(const std::string& text) const {
        return waitFor([&] { return status() == text; }, 10s);
    }
};

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void expectStatus(const Window& window, const std::string& text, const std::string& after) {
    if (window.statusBecomes(text)) {
        note(after + ": \"" + text + "\"");
    } else {
        fail(after + ": the status says \"" + window.status() + "\", not \"" + text + "\"");
    }
}

// A key pressed while a button has the focus, as the keyboard sends it.
void press(HWND target, WPARAM key) {
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 1 | 0xC0000000);
}

// One sweep at interval 1 saved with its numbers, kept as NAME.bmp and NAME.csv. The first
// run chooses COM1, interval 1 and the automatic save (the settings file keeps them); the
// second turns to lines and hides CH1.
void measure(const wchar_t* exe, const fs::path& folder, bool first, const std::string& name) {
    Window w;
    w.form = startProgram(exe, folder, w.process);
    if (w.form == nullptr) {
        return;
    }
    const auto clickTo = [&w](std::string_view box, bool state) {
        if (checked(w.control(box)) != state) {
            click(w.form, box);
        }
        return waitFor([&] { return checked(w.control(box)) == state; }, 10s);
    };
    if (first) {
        click(w.form, "RadioButton9");  // COM1
        click(w.form, "Button10");      // interval -10: 1
        waitFor([&] { return textOf(w.control("Edit2")) == L"1"; }, 10s);
    }
    const bool set = clickTo("CheckBox6", true) && clickTo("CheckBox4", !first) &&
                     clickTo("CheckBox2", first) && checked(w.control("RadioButton9"));
    if (!set) {
        fail("the settings for the " + name + " sweep did not take");
    }
    click(w.form, "Button3");  // START
    const bool saved = waitFor(
        [&] { return fs::exists(folder / "QM0.bmp") && fs::exists(folder / "QM0.csv"); }, 150s);
    waitFor([&] { return w.status() == "データ取り込み終了"; }, 10s);
    closeProgram(w.form, w.process);
    if (!saved) {
        fail("no QM0.bmp and QM0.csv after the " + name + " sweep");
        return;
    }
    fs::rename(folder / "QM0.bmp", folder / (name + ".bmp"));
    fs::rename(folder / "QM0.csv", folder / (name + ".csv"));
    note("the " + name + " sweep saved");
}

// The picture on the clipboard, kept for the caller.
void keepClipboard(HWND form, const fs::path& file) {
    if (!OpenClipboard(form)) {
        fail("clipboard cannot be opened");
        return;
    }
    if (HANDLE data = GetClipboardData(CF_DIB)) {
        const auto* bytes = static_cast<const char*>(GlobalLock(data));
        writeFile(file, std::string(bytes, GlobalSize(data)));
        GlobalUnlock(data);
        note("the window's picture kept as " + file.filename().string());
    } else {
        fail("no CF_DIB on the clipboard");
    }
    CloseClipboard();
}

// NAME.csv given on the command line: shown, then copied with COPY.
void showSweep(const wchar_t* exe, const fs::path& folder, const std::string& name) {
    Window w;
    w.form = startProgram(exe, folder, w.process, wide(name + ".csv"));
    if (w.form == nullptr) {
        return;
    }
    expectStatus(w, name + ".csv 0-600", "opened from the command line");
    const DWORD before = GetClipboardSequenceNumber();
    click(w.form, "Button8");  // COPY
    if (waitFor([&] { return GetClipboardSequenceNumber() != before; }, 10s)) {
        keepClipboard(w.form, folder / (name + "-view.dib"));
    } else {
        fail("COPY put nothing on the clipboard");
    }
    closeProgram(w.form, w.process);
}

// The tooltip's text once the pointer rests on that column of the plot; empty when none
// comes up.
std::wstring readoutAt(HWND form, HWND tip, int column, std::chrono::milliseconds deadline) {
    POINT away{8, 8};
    ClientToScreen(form, &away);
    SetCursorPos(away.x, away.y);
    waitFor([&] { return !IsWindowVisible(tip); }, 5s);
    POINT at{kPlotLeft + column, (kPlotTop + kPlotBottom) / 2};
    ClientToScreen(form, &at);
    SetCursorPos(at.x, at.y);
    std::wstring text;
    waitFor(
        [&] {
            text = IsWindowVisible(tip) ? textOf(tip) : std::wstring();
            return !text.empty();
        },
        deadline);
    return text;
}

// night.csv: numbers 0..999 and 1500..2999, a gap between.
void pageLog(const wchar_t* exe, const fs::path& folder) {
    Window w;
    w.form = startProgram(exe, folder, w.process, L"night.csv");
    if (w.form == nullptr) {
        return;
    }
    expectStatus(w, "night.csv 2399-2999", "the log opened on its last page");
    const HWND start = w.control("Button3");
    press(start, VK_PRIOR);
    expectStatus(w, "night.csv 1798-2398", "Page Up");
    press(start, VK_PRIOR);
    expectStatus(w, "night.csv 1500-1797", "Page Up onto the gap");
    if (const HWND tip = tooltipOf(w.form)) {
        const std::wstring gap = readoutAt(w.form, tip, 100, 2s);
        if (gap.empty()) {
            note("no tooltip over a column of the gap");
        } else {
            fail("tooltip over a column of the gap: " + narrow(gap));
        }
        const std::wstring after = readoutAt(w.form, tip, 303, 5s);
        if (after.empty()) {
            fail("no tooltip over the first column after the gap");
        } else {
            writeFile(folder / "readout.txt", narrow(after));
            note("tooltip over the first column after the gap");
        }
    } else {
        fail("the window has no tooltip");
    }
    press(start, VK_HOME);
    expectStatus(w, "night.csv 0-600", "Home");
    press(start, VK_END);
    expectStatus(w, "night.csv 2399-2999", "End");
    POINT at{400, 300};
    ClientToScreen(w.form, &at);
    PostMessageW(start, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
    expectStatus(w, "night.csv 1798-2398", "the wheel turned back over the plot");
    closeProgram(w.form, w.process);
}

// The program's message box, once it is up.
HWND messageBoxOf(DWORD processId) {
    return findTopWindow([processId](HWND hwnd) {
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        return owner == processId && hasClass(hwnd, L"#32770") && IsWindowVisible(hwnd);
    });
}

// The longest text among the box's own controls: its message.
std::string messageOf(HWND box) {
    std::wstring longest;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring text = textOf(child);
        if (text.size() > longest.size()) {
            longest = text;
        }
    }
    return narrow(longest);
}

void badFile(const wchar_t* exe, const fs::path& folder) {
    Window w;
    w.form = startProgram(exe, folder, w.process, L"bad.csv");
    if (w.form == nullptr) {
        return;
    }
    HWND box = nullptr;
    waitFor([&] { return (box = messageBoxOf(w.process.dwProcessId)) != nullptr; }, 10s);
    if (box == nullptr) {
        fail("no error box for bad.csv");
    } else {
        const std::string message = messageOf(box);
        const std::string expected = "bad.csv, line 13: LL \"7\" is neither 0 nor 1.";
        if (message.ends_with(expected)) {
            note("the error box names the file and its line: " + message);
        } else {
            fail("the error box says: " + message);
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        waitFor([&] { return IsWindow(box) == FALSE; }, 10s);
    }
    if (w.status().find(".csv") == std::string::npos) {
        note("the window stays as it was");
    } else {
        fail("the status shows a file: " + w.status());
    }
    closeProgram(w.form, w.process);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qm74-viewdriver QM74_EXE FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[2];
    // Each file is shown with the boxes its sweep was measured with, which the settings
    // file keeps.
    measure(argv[1], folder, true, "dots");
    showSweep(argv[1], folder, "dots");
    measure(argv[1], folder, false, "lines");
    showSweep(argv[1], folder, "lines");
    pageLog(argv[1], folder);
    badFile(argv[1], folder);
    return g_failures == 0 ? 0 : 1;
}
