// Drives qm74.exe as a user would, from another program on the same desktop (under wine in
// the test). One line per finding on stdout; exit status 0 when all held.
//
//   qm74-windriver.exe QM74_EXE FOLDER               the window: layout, a sweep, the value
//                                                    under the pointer, STOP, RESET, COPY
//   qm74-windriver.exe QM74_EXE FOLDER keys          Tab and the arrow keys while measuring
//   qm74-windriver.exe QM74_EXE FOLDER monitor       the monitor box once full
//   qm74-windriver.exe QM74_EXE FOLDER wait SECONDS  for the benchmark: the window idle, then
//                                                    measuring a unit that never answers
//   qm74-windriver.exe QM74_EXE FOLDER rate          for the benchmark: one sweep at interval 1
//   qm74-windriver.exe QM74_EXE FOLDER pointer SECONDS  for the benchmark: after a sweep, the
//                                                    pointer resting off the window, on START,
//                                                    on the plot and on a blank part
//
// FOLDER is the program's current folder (where QM0.bmp goes). The caller is asked to act
// through files there: the driver writes FOLDER\NAME.request and, where it needs an answer,
// waits for FOLDER\NAME.done (a picture of the screen: "screenshot"; the benchmark's
// windows: "idle" and "waiting", or "pointer-off", "pointer-button", "pointer-plot" and
// "pointer-blank", each SECONDS long, with no answer awaited). Files the
// caller reads: readout.txt (the tooltip of a measured column, UTF-8), start.txt (the
// local time START was pressed, as the numbers' time column has it), thumbnail.dib (the
// thumbnail as shown) and monitor.txt (the monitor box's text).
// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controlids.h"
#include "driverkit.h"
#include "formlayout.h"
#include "plot.h"

namespace {

using namespace driverkit;
namespace fs = std::filesystem;

void check(bool held, const std::string& what, const std::string& otherwise) {
    if (held) {
        note(what);
    } else {
        fail(otherwise);
    }
}

void writeFile(const fs::path& path, const std::string& text) {
    std::FILE* out = _wfopen(path.c_str(), L"wb");
    if (out != nullptr) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

// Tells the caller to act now; waits for its answer when it gives one.
void askCaller(const fs::path& folder, const std::wstring& name,
               std::chrono::milliseconds answerDeadline = 0ms) {
    writeFile(folder / (name + L".request"), "");
    if (answerDeadline > 0ms) {
        waitFor([&] { return fs::exists(folder / (name + L".done")); }, answerDeadline);
    }
}

// The program under test and its window.
struct Program {
    PROCESS_INFORMATION process{};
    HWND form = nullptr;
    fs::path folder;

    HWND control(std::string_view name) const { return GetDlgItem(form, controlId(name)); }

    void click(std::string_view name) const { driverkit::click(form, name); }

    std::wstring status() const { return textOf(control("Label3")); }

    HWND focus() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(process.dwThreadId, &info) ? info.hwndFocus : nullptr;
    }
};

std::optional<Program> startProgram(const wchar_t* exe, const fs::path& folder) {
    Program program;
    program.folder = folder;
    program.form = driverkit::startProgram(exe, folder, program.process);
    if (program.form == nullptr) {
        return std::nullopt;
    }
    return program;
}

void closeProgram(Program& program) { driverkit::closeProgram(program.form, program.process); }

// COM1, interval 1 (one click of -10 from the first run's 10) and, when asked, the
// automatic save.
void chooseSettings(const Program& program, bool autoSave) {
    program.click("RadioButton9");  // COM1
    program.click("Button10");      // interval -10: 1
    if (autoSave) {
        program.click("CheckBox6");
    }
    const bool taken = waitFor(
        [&] {
            return checked(program.control("RadioButton9")) &&
                   !checked(program.control("RadioButton10")) &&
                   textOf(program.control("Edit2")) == L"1" &&
                   checked(program.control("CheckBox6")) == autoSave;
        },
        10s);
    check(taken, std::string("COM1 selected, interval 1") + (autoSave ? ", automatic save on" : ""),
          "the settings clicks did not take");
}

bool sweepSaved(const Program& program) {
    return waitFor(
        [&] {
            return fs::exists(program.folder / "QM0.bmp") && fs::exists(program.folder / "QM0.csv");
        },
        150s);
}

const std::wstring& endedText() {
    static const std::wstring text = wide("データ取り込み終了");
    return text;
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
void checkClipboard(HWND form, const fs::path& folder) {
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
            writeFile(folder / L"clipboard.dib",
                      std::string(reinterpret_cast<const char*>(header), size));
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
}

// ---- the value under the pointer

using driverkit::tooltipOf;

// The pointer moved onto that point of the client area, as the mouse moves it.
void pointAt(HWND form, int x, int y) {
    POINT p{x, y};
    ClientToScreen(form, &p);
    SetCursorPos(p.x, p.y);
}

// The point of the plot in that column (0 at the plot's left edge), half way down.
POINT plotColumn(int column) { return {kPlotLeft + column, (kPlotTop + kPlotBottom) / 2}; }

// The text the tooltip shows once it has come up, or nothing when it stays hidden.
std::wstring tipShown(HWND tip, std::chrono::milliseconds deadline) {
    std::wstring text;
    waitFor(
        [&] {
            text = IsWindowVisible(tip) ? textOf(tip) : std::wstring();
            return !text.empty();
        },
        deadline);
    return text;
}

constexpr int kMeasuredColumn = 300;
constexpr int kUnmeasuredColumn = 400;

// After a whole sweep: a measured column tells its sample; a picture taken (COPY) with the
// tooltip up does not hold it.
void checkReadout(const Program& program, HWND tip) {
    const POINT at = plotColumn(kMeasuredColumn);
    pointAt(program.form, at.x, at.y);
    const std::wstring text = tipShown(tip, 5s);
    if (text.empty()) {
        fail("no tooltip over a measured column");
        return;
    }
    note("tooltip over a measured column");
    // Compared by the caller with the saved numbers' row of that column.
    writeFile(program.folder / L"readout.txt", narrow(text));
    const DWORD before = GetClipboardSequenceNumber();
    program.click("Button8");  // COPY, the tooltip up
    const bool copied = waitFor([&] { return GetClipboardSequenceNumber() != before; }, 5s);
    check(copied && IsWindowVisible(tip), "COPY taken with the tooltip up",
          "COPY did not finish with the tooltip up");
}

// A sweep started and stopped at once: the columns past its first samples hold nothing.
void checkUnmeasuredColumn(const Program& program, HWND tip) {
    pointAt(program.form, 8, 8);
    waitFor([&] { return !IsWindowVisible(tip); }, 5s);
    program.click("Button3");  // START
    program.click("Button4");  // STOP, handled in the first reply wait
    // A sweep that STOP did not end would reach the column in about 1.3 s.
    std::this_thread::sleep_for(3s);
    if (program.status() != endedText()) {
        fail("the stopped sweep has not ended: '" + narrow(program.status()) + "'");
        return;
    }
    const POINT at = plotColumn(kUnmeasuredColumn);
    pointAt(program.form, at.x, at.y);
    const std::wstring text = tipShown(tip, 2s);
    check(text.empty(), "no tooltip over a column not measured",
          "tooltip over a column not measured: " + narrow(text));
    const POINT first = plotColumn(0);
    pointAt(program.form, first.x, first.y);
    check(narrow(tipShown(tip, 5s)).starts_with("sample 0,"),
          "the stopped sweep's first column tells its sample",
          "no tooltip over the stopped sweep's first column");
}

// The thumbnail as the screen shows it, read back into thumbnail.dib (a CF_DIB: its
// information header, then 24-bit rows from the bottom up) for the caller, who compares it
// with the saved picture.
void saveThumbnail(const Program& program) {
    const HWND image = program.control("Image1");
    RECT box;
    GetClientRect(image, &box);
    POINT origin{0, 0};
    ClientToScreen(image, &origin);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP copy = CreateCompatibleBitmap(screen, box.right, box.bottom);
    const HGDIOBJ old = SelectObject(memory, copy);
    BitBlt(memory, 0, 0, box.right, box.bottom, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = box.right;
    header.biHeight = box.bottom;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const std::size_t stride = (static_cast<std::size_t>(box.right) * 3 + 3) / 4 * 4;
    std::string dib(reinterpret_cast<const char*>(&header), sizeof header);
    dib.resize(sizeof header + stride * static_cast<std::size_t>(box.bottom));
    const int rows =
        GetDIBits(memory, copy, 0, static_cast<UINT>(box.bottom), dib.data() + sizeof header,
                  reinterpret_cast<BITMAPINFO*>(dib.data()), DIB_RGB_COLORS);
    DeleteObject(copy);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    check(rows == box.bottom, "thumbnail read back from the screen",
          "the thumbnail cannot be read from the screen");
    writeFile(program.folder / L"thumbnail.dib", dib);
}

// The whole text of an edit control, however long.
std::wstring wholeText(HWND hwnd) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 5000, &length);
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_NORMAL, 5000, &got);
    text.resize(got);
    return text;
}

// ---- the modes

void sweepRun(const wchar_t* exe, const fs::path& folder) {
    auto program = startProgram(exe, folder);
    if (!program) {
        return;
    }
    checkLayout(program->form);
    chooseSettings(*program, true);

    program->click("Button3");  // START
    check(sweepSaved(*program), "QM0.bmp and QM0.csv saved",
          "no QM0.bmp and QM0.csv after a sweep");
    check(waitFor([&] { return program->status() == endedText(); }, 10s),
          "status says the measurement has ended",
          "status says '" + narrow(program->status()) + "'");
    DWORD_PTR thumbnail = 0;
    SendMessageTimeoutW(program->control("Image1"), STM_GETIMAGE, IMAGE_BITMAP, 0, SMTO_NORMAL,
                        2000, &thumbnail);
    check(thumbnail != 0, "thumbnail shown", "no thumbnail");
    saveThumbnail(*program);

    // The caller takes its picture of the screen now.
    askCaller(folder, L"screenshot", 20s);

    program->click("Button4");  // STOP, with nothing running: a beep only
    program->click("Button7");  // RESET: one tick's pulse
    HWND tip = tooltipOf(program->form);
    if (tip == nullptr) {
        fail("the window has no tooltip");
        program->click("Button8");  // COPY
        std::this_thread::sleep_for(1500ms);
    } else {
        checkReadout(*program, tip);
    }
    checkClipboard(program->form, folder);
    if (tip != nullptr) {
        checkUnmeasuredColumn(*program, tip);
    }
    closeProgram(*program);
}

// Keys sent to the focused control while a measurement waits for a reply that never
// comes: they move the focus as they do between measurements.
void keysRun(const wchar_t* exe, const fs::path& folder) {
    auto program = startProgram(exe, folder);
    if (!program) {
        return;
    }
    chooseSettings(*program, false);
    program->click("Button3");  // START, which takes the focus
    const std::wstring noReply = wide("応答がありません");
    const bool measuring = waitFor(
        [&] {
            const std::wstring status = program->status();
            return status == std::wstring(15, L' ') || status == noReply;
        },
        10s);
    check(measuring, "measuring", "not measuring: '" + narrow(program->status()) + "'");
    const auto press = [&](HWND target, WPARAM key) {
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_KEYUP, key, 1 | 0xC0000000);
    };

    const HWND start = program->control("Button3");
    if (program->focus() != start) {
        fail("START does not have the focus after its click");
    } else {
        const HWND next = GetNextDlgTabItem(program->form, start, FALSE);
        press(start, VK_TAB);
        check(waitFor([&] { return program->focus() == next; }, 3s),
              "Tab moves the focus to the next control while measuring",
              "Tab did not move the focus while measuring");
    }

    // An arrow key moves to the next port button of the group, which selects it.
    const HWND com1 = program->control("RadioButton9");
    program->click("RadioButton9");  // already selected: the focus only
    if (!waitFor([&] { return program->focus() == com1; }, 3s)) {
        fail("COM1 does not have the focus after its click");
    } else {
        const HWND next = GetNextDlgGroupItem(program->form, com1, FALSE);
        press(com1, VK_RIGHT);
        check(waitFor([&] { return program->focus() == next; }, 3s),
              "an arrow key moves the focus within the port buttons while measuring",
              "an arrow key did not move the focus while measuring");
    }
    program->click("Button4");  // STOP
    closeProgram(*program);
}

// The unit goes away during a sweep and comes back (the caller's unit does both): the
// window answers throughout, and the sweep goes on to its end.
void comebackRun(const wchar_t* exe, const fs::path& folder) {
    auto program = startProgram(exe, folder);
    if (!program) {
        return;
    }
    chooseSettings(*program, true);
    program->click("Button3");  // START
    bool answered = true;
    const bool saved = waitFor(
        [&] {
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutW(program->form, WM_NULL, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                     2000, &result)) {
                answered = false;
            }
            return fs::exists(program->folder / "QM0.csv");
        },
        180s);
    check(answered, "the window answered throughout", "the window did not answer within 2 s");
    check(saved, "the sweep went on to its end", "no QM0.csv: the sweep did not go on");
    waitFor([&] { return program->status() == endedText(); }, 10s);
    closeProgram(*program);
}

// The monitor box once full: filled with the lines "L0" to "L9999" as a user could paste
// them, then measuring with the monitor on for a few samples. Its text after STOP goes to
// monitor.txt (UTF-8) for the caller.
void monitorRun(const wchar_t* exe, const fs::path& folder) {
    constexpr int kFilled = 10000;
    auto program = startProgram(exe, folder);
    if (!program) {
        return;
    }
    chooseSettings(*program, false);
    program->click("CheckBox1");  // SIO MON ON
    check(waitFor([&] { return checked(program->control("CheckBox1")); }, 10s), "monitor on",
          "the monitor did not go on");
    const HWND memo = program->control("Memo1");
    std::wstring filled;
    for (int i = 0; i < kFilled; ++i) {
        filled += (i == 0 ? L"L" : L"\r\nL") + std::to_wstring(i);
    }
    SendMessageTimeoutW(memo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(filled.c_str()), SMTO_NORMAL,
                        10000, nullptr);
    check(wholeText(memo) == filled, "monitor box filled",
          "the monitor box did not take the lines");

    program->click("Button3");  // START
    // Some lines of the monitor: the filled text no longer ends the box.
    const bool added = waitFor([&] { return !wholeText(memo).ends_with(L"\r\nL9999"); }, 30s);
    check(added, "monitor lines added", "no monitor line while measuring");
    std::this_thread::sleep_for(1s);
    program->click("Button4");  // STOP
    check(waitFor([&] { return program->status() == endedText(); }, 10s), "stopped",
          "not stopped: '" + narrow(program->status()) + "'");
    writeFile(folder / L"monitor.txt", narrow(wholeText(memo)));
    closeProgram(*program);
}

// The local time now, as the numbers' time column writes it.
std::string localStamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

// The benchmark's waiting: the caller counts processor time for SECONDS after each
// request, while this program sleeps.
void waitBench(const wchar_t* exe, const fs::path& folder, int seconds) {
    auto program = startProgram(exe, folder);
    if (!program) {
        return;
    }
    const auto window = std::chrono::seconds(seconds) + 5s;
    chooseSettings(*program, false);
    std::this_thread::sleep_for(2s);
    askCaller(folder, L"idle");
    std::this_thread::sleep_for(window);
    program->click("Button3");  // START
    // The first reply wait has begun.
    std::this_thread::sleep_for(2s);
    askCaller(folder, L"waiting");
    std::this_thread::sleep_for(window);
    program->click("Button4");  // STOP: at the end of the pass, the 5 s reply wait
    waitFor([&] { return program->status() == endedText(); }, 10s);
    closeProgram(*program);
}

// The benchmark's rate: one sweep at interval 1, START's moment kept for the caller.
void rateBench(const wchar_t* exe, const fs::path& folder) {
    auto program = startProgram(exe, folder);
    if (!program) {
        return;
    }
    chooseSettings(*program, true);
    std::this_thread::sleep_for(1s);
    writeFile(folder / L"start.txt", localStamp() + "\n");
    program->click("Button3");  // START
    check(sweepSaved(*program), "QM0.csv saved", "no QM0.csv after a sweep");
    waitFor([&] { return program->status() == endedText(); }, 10s);
    closeProgram(*program);
}

// A point of the form's client area that no control covers and the plot does not hold,
// on the screen.
POINT blankPoint(HWND form) {
    RECT client;
    GetClientRect(form, &client);
    for (int y = kPlotBottom + 4; y < client.bottom; y += 4) {
        for (int x = 4; x < client.right; x += 4) {
            POINT at{x, y};
            if (ChildWindowFromPointEx(form, at, CWP_ALL) == form) {
                ClientToScreen(form, &at);
                return at;
            }
        }
    }
    fail("no blank part of the window");
    return POINT{0, 0};
}

// The benchmark's pointer: after a sweep with the automatic save, the pointer rests off the
// window, on START (where its click left it), on the plot and on a blank part; the caller
// counts processor time for SECONDS after each request, while this program sleeps.
void pointerBench(const wchar_t* exe, const fs::path& folder, int seconds) {
    auto program = startProgram(exe, folder);
    if (!program) {
        return;
    }
    chooseSettings(*program, true);
    program->click("Button3");  // START
    check(sweepSaved(*program), "QM0.csv saved", "no QM0.csv after a sweep");
    waitFor([&] { return program->status() == endedText(); }, 10s);
    RECT start;
    GetWindowRect(program->control("Button3"), &start);
    POINT plot{kPlotLeft + (kPlotRight - kPlotLeft) / 2, (kPlotTop + kPlotBottom) / 2};
    ClientToScreen(program->form, &plot);
    const struct {
        const wchar_t* name;
        POINT at;
    } places[] = {
        {L"pointer-off", POINT{2, 2}},
        {L"pointer-button", POINT{(start.left + start.right) / 2, (start.top + start.bottom) / 2}},
        {L"pointer-plot", plot},
        {L"pointer-blank", blankPoint(program->form)},
    };
    for (const auto& place : places) {
        SetCursorPos(place.at.x, place.at.y);
        std::this_thread::sleep_for(2s);
        askCaller(folder, place.name);
        std::this_thread::sleep_for(std::chrono::seconds(seconds) + 5s);
    }
    closeProgram(*program);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc >= 4 ? argv[3] : L"";
    const bool known = (argc == 3) ||
                       (argc == 4 && (mode == L"keys" || mode == L"rate" || mode == L"comeback" ||
                                      mode == L"monitor")) ||
                       (argc == 5 && (mode == L"wait" || mode == L"pointer") &&
                        std::wcstol(argv[4], nullptr, 10) > 0);
    if (!known) {
        std::fprintf(stderr,
                     "usage: qm74-windriver QM74_EXE FOLDER [keys | comeback | monitor | "
                     "wait SECONDS | pointer SECONDS | rate]\n");
        return 2;
    }
    const fs::path folder = argv[2];
    if (mode == L"keys") {
        keysRun(argv[1], folder);
    } else if (mode == L"wait") {
        waitBench(argv[1], folder, static_cast<int>(std::wcstol(argv[4], nullptr, 10)));
    } else if (mode == L"pointer") {
        pointerBench(argv[1], folder, static_cast<int>(std::wcstol(argv[4], nullptr, 10)));
    } else if (mode == L"monitor") {
        monitorRun(argv[1], folder);
    } else if (mode == L"rate") {
        rateBench(argv[1], folder);
    } else if (mode == L"comeback") {
        comebackRun(argv[1], folder);
    } else {
        sweepRun(argv[1], folder);
    }
    return g_failures == 0 ? 0 : 1;
}
