// Drives qm74.exe for what its window shows beyond the layout's own sizes (under wine in
// the test). One line per finding on stdout; exit status 0 when all held.
//
//   qm74-boxesdriver QM74_EXE FOLDER
//
// - The picture's monitor box: the box filled with numbered lines and scrolled to its end,
//   its middle and its top; each time COPY's picture shows in the box the pixels the
//   window's box shows on the screen, and the three pictures differ.
// - Check boxes and port buttons at 96 and 144 dpi, with the window's font (its metric twin)
//   and without it (the font the program picks in its place): each is at least as wide as its
//   layout says, shows its caption (measured in the font the program picks) whole where there
//   is room, and ends before the next control on its line. In both fonts some captions need
//   more than their layout, so some boxes must have grown. How many grew and how many
//   stopped at the next control is said.
//
// Each font and resolution runs in a process of its own (this program again, with two more
// arguments), as wine reads the fonts' names once at a process's start: the caption widths
// measured here are then in the font the program gets.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driverkit.h"
#include "fontchoice.h"
#include "formlayout.h"

namespace {

using namespace driverkit;
namespace fs = std::filesystem;

constexpr int kMonitorLines = 200;
// The room a check box leaves between its mark and its caption, at the least.
constexpr int kLeastCaptionGap = 3;
int scaled(int layout, unsigned dpi) { return MulDiv(layout, static_cast<int>(dpi), 96); }

std::string dpiText(unsigned dpi) { return " at " + std::to_string(dpi) + " dpi"; }

HWND controlOf(HWND form, std::string_view name) { return GetDlgItem(form, controlId(name)); }

// A control's box in the form's client area, in display pixels.
RECT boxOf(HWND form, HWND control) {
    RECT box;
    GetWindowRect(control, &box);
    MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

// ---- the monitor box in the picture

// Pixels as rows from the top.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> values;
    std::uint32_t at(int x, int y) const {
        return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// The part `box` of COPY's picture (a CF_DIB of 24 bits, bottom-up).
std::optional<Pixels> copiedPart(HWND form, RECT box) {
    const DWORD before = GetClipboardSequenceNumber();
    const int id = controlId("Button8");
    PostMessageW(form, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(controlOf(form, "Button8")));
    if (!waitFor([&] { return GetClipboardSequenceNumber() != before; }, 5s) ||
        !OpenClipboard(nullptr)) {
        return std::nullopt;
    }
    std::optional<Pixels> part;
    if (HANDLE data = GetClipboardData(CF_DIB)) {
        const auto* dib = static_cast<const std::uint8_t*>(GlobalLock(data));
        BITMAPINFOHEADER header;
        std::memcpy(&header, dib, sizeof header);
        const int height = std::abs(header.biHeight);
        const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * 3 + 3) / 4 * 4;
        if (header.biBitCount == 24 && box.right <= header.biWidth && box.bottom <= height) {
            part = Pixels{box.right - box.left, box.bottom - box.top, {}};
            for (int y = box.top; y < box.bottom; ++y) {
                const std::uint8_t* row =
                    dib + header.biSize + stride * static_cast<std::size_t>(height - 1 - y);
                for (int x = box.left; x < box.right; ++x) {
                    part->values.push_back(static_cast<std::uint32_t>(
                        row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16));
                }
            }
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    return part;
}

// The part `box` of the form's client area as the screen shows it.
Pixels shownPart(HWND form, RECT box) {
    POINT origin{box.left, box.top};
    ClientToScreen(form, &origin);
    Pixels part{box.right - box.left, box.bottom - box.top, {}};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, part.width, part.height);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, part.width, part.height, screen, origin.x, origin.y, SRCCOPY);
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
            const COLORREF c = GetPixel(memory, x, y);
            part.values.push_back(
                static_cast<std::uint32_t>(GetBValue(c) | GetGValue(c) << 8 | GetRValue(c) << 16));
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return part;
}

LRESULT sent(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_NORMAL, 5000, &result);
    return static_cast<LRESULT>(result);
}

void checkMonitorInThePicture(HWND form) {
    const HWND memo = controlOf(form, "Memo1");
    std::wstring lines;
    for (int i = 0; i < kMonitorLines; ++i) {
        lines += (i == 0 ? L"L" : L"\r\nL") + std::to_wstring(i);
    }
    sent(memo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lines.c_str()));
    // The box's text area, inside its frame and left of its scroll bar.
    RECT client;
    GetClientRect(memo, &client);
    MapWindowPoints(memo, form, reinterpret_cast<POINT*>(&client), 2);

    struct Place {
        const char* name;
        int first;  // the first line in view
    };
    std::vector<Pixels> pictures;
    for (const Place place :
         {Place{"end", kMonitorLines}, Place{"middle", kMonitorLines / 2}, Place{"top", 0}}) {
        const auto first = static_cast<int>(sent(memo, EM_GETFIRSTVISIBLELINE));
        sent(memo, EM_LINESCROLL, 0, place.first - first);
        RedrawWindow(memo, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        std::this_thread::sleep_for(300ms);
        const int inView = static_cast<int>(sent(memo, EM_GETFIRSTVISIBLELINE));
        const auto picture = copiedPart(form, client);
        const Pixels shown = shownPart(form, client);
        const std::string where = std::string(" with the box scrolled to its ") + place.name +
                                  " (line " + std::to_string(inView) + " first)";
        if (!picture) {
            fail("COPY gave no picture" + where);
            continue;
        }
        check(picture->values == shown.values, "the picture's monitor box is the window's" + where,
              "the picture's monitor box differs from the window's" + where);
        pictures.push_back(*picture);
    }
    const bool apart = pictures.size() == 3 && pictures[0].values != pictures[1].values &&
                       pictures[1].values != pictures[2].values &&
                       pictures[0].values != pictures[2].values;
    check(apart, "the three pictures show other lines",
          "the pictures at the end, the middle and the top are not all different");
}

// ---- check boxes and port buttons

int systemMetric(int index, unsigned dpi) {
    using MetricForDpi = int(WINAPI*)(int, UINT);
    const auto forDpi = reinterpret_cast<MetricForDpi>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    return forDpi != nullptr ? forDpi(index, dpi) : GetSystemMetrics(index);
}

// The width of a caption at that resolution in the font the program picks, asked for as the
// program asks: the character height in pixels.
int captionWidth(const ControlLayout& c, unsigned dpi, const FontChoice& face) {
    HFONT font = CreateFontW(
        -scaled(c.fontPixelSize, dpi), 0, 0, 0, c.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
        face.preferred ? SHIFTJIS_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.face.c_str());
    HDC screen = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(screen, font);
    const std::wstring caption = wide(std::string(c.caption));
    SIZE size{};
    GetTextExtentPoint32W(screen, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    DeleteObject(font);
    return size.cx;
}

// Where the room of a box on its line ends, in display pixels: the next control's left
// edge, else its group box's right edge, else the window's.
int roomEnd(HWND form, const ControlLayout& c) {
    int end = INT_MAX;
    for (const ControlLayout& other : formLayout()) {
        const bool sameLine =
            other.parent == c.parent && other.y < c.y + c.height && c.y < other.y + other.height;
        if (sameLine && other.x > c.x) {
            end = std::min(end, static_cast<int>(boxOf(form, controlOf(form, other.name)).left));
        }
    }
    if (end == INT_MAX) {
        RECT client;
        GetClientRect(form, &client);
        end = c.parent.empty() ? client.right : boxOf(form, controlOf(form, c.parent)).right;
    }
    return end;
}

void checkBoxes(HWND form, unsigned dpi, bool ownFont) {
    const std::string where = dpiText(dpi) + (ownFont ? "" : " without the window's font");
    // The face the program picks, from the fonts this process sees: without the window's font
    // that is not the window's font's name, which wine would give another face.
    const FontChoice face = installedFontFace();
    int grown = 0;
    int stopped = 0;
    int wrong = 0;
    int outgrowing = 0;
    for (const ControlLayout& c : formLayout()) {
        if (c.kind != ControlKind::CheckBox && c.kind != ControlKind::RadioButton) {
            continue;
        }
        const RECT box = boxOf(form, controlOf(form, c.name));
        const int width = box.right - box.left;
        const int x = scaled(clientPlace(c).x, dpi);
        const int described = scaled(clientPlace(c).x + c.width, dpi) - x;
        // Where the layout itself reaches past the next control's edge, it holds.
        const int end = std::max(roomEnd(form, c), x + described);
        const int wanted = systemMetric(SM_CXMENUCHECK, dpi) + scaled(kLeastCaptionGap, dpi) +
                           captionWidth(c, dpi, face);
        const bool whole = width >= wanted || box.right == end;
        if (width < described || !whole || box.right > end) {
            fail(std::string(c.name) + " is " + std::to_string(width) + " wide, ends at " +
                 std::to_string(box.right) + "; its caption wants " + std::to_string(wanted) +
                 ", the layout " + std::to_string(described) + ", the next control begins at " +
                 std::to_string(end) + where);
            ++wrong;
        }
        grown += width > described ? 1 : 0;
        stopped += wanted > width && box.right == end ? 1 : 0;
        outgrowing += wanted > described && end > x + described ? 1 : 0;
    }
    // Without a caption that needs more than its layout, the checks above would hold for a
    // program that never widens a box.
    check(outgrowing > 0,
          std::to_string(outgrowing) + " captions need more than their layout" + where,
          "no caption needs more than its layout" + where);
    check(grown > 0, "boxes grew" + where, "no box grew" + where);
    check(wrong == 0,
          "every check box and port button shows its caption and ends in its room" + where,
          std::to_string(wrong) + " boxes wrong" + where);
    note(std::to_string(grown) + " boxes grew, " + std::to_string(stopped) +
         " stopped at the next control" + where);
}

// One start of the program at one resolution and font.
void phase(const wchar_t* exe, const fs::path& folder, unsigned dpi, bool ownFont) {
    PROCESS_INFORMATION process{};
    HWND form = startProgram(exe, folder, process, L"", ownFont);
    if (form == nullptr) {
        return;
    }
    checkBoxes(form, dpi, ownFont);
    if (dpi == 96 && ownFont) {
        checkMonitorInThePicture(form);
    }
    closeProgram(form, process);
}

// This program again for one phase; its findings go to the same stdout.
bool runPhase(const wchar_t* self, const wchar_t* exe, const fs::path& folder, unsigned dpi,
              bool ownFont) {
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" \"" + exe + L"\" \"" +
                               folder.wstring() + L"\" " + std::to_wstring(dpi) +
                               (ownFont ? L" own" : L" other");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        fail("the driver cannot start itself");
        return false;
    }
    WaitForSingleObject(process.hProcess, 120000);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: qm74-boxesdriver QM74_EXE FOLDER\n");
        return 2;
    }
    if (argc == 5) {
        // Reads the other's windows in display pixels whatever its scale.
        SetProcessDPIAware();
        phase(argv[1], argv[2], static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 10)),
              std::wstring(argv[4]) == L"own");
        return g_failures == 0 ? 0 : 1;
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    bool held = true;
    for (const bool ownFont : {true, false}) {
        useFontSubstitute(ownFont);
        for (const unsigned dpi : {96u, 144u}) {
            setDisplayDpi(dpi);
            held = runPhase(self, argv[1], argv[2], dpi, ownFont) && held;
        }
    }
    return held ? 0 : 1;
}
