// Drives qm74.exe at several display resolutions, without the window's font installed
// (under wine in the test). One line per finding on stdout; exit status 0 when all held.
//
//   qm74-scaledriver QM74_EXE FOLDER
//
// For each of 96, 120, 192 and 144 dpi (the prefix's LogPixels) the program is started
// anew: its client area is the layout's scaled, every tooltip it registered is in its
// tooltip control, the title is drawn at the scaled height (on a picture of the screen),
// and COPY's picture is the same as at 96 dpi. At 144 dpi a whole sweep runs with the
// automatic save; afterwards the caller is asked for a picture of the screen
// (FOLDER\screenshot.request, answered by FOLDER\screenshot.done; window.txt holds the
// window's place), COPY gives the same picture with the window covered by another and
// minimized, and the tooltip of plot column 300 is kept in readout.txt for the caller.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "driverkit.h"
#include "formlayout.h"
#include "plot.h"

namespace {

using namespace driverkit;
namespace fs = std::filesystem;

constexpr int kWidth = 872;
constexpr int kHeight = 591;
constexpr unsigned kBaseDpi = 96;
constexpr int kSweepDpi = 144;
constexpr int kReadoutColumn = 300;
// The plot (one tool, whose text follows the pointer's column) and the seven port buttons.
constexpr int kTools = 1 + 7;
constexpr COLORREF kTitleColor = RGB(255, 0, 255);

int scaled(int layout, unsigned dpi) { return MulDiv(layout, static_cast<int>(dpi), 96); }

// This program reads the other's windows in display pixels whatever its scale.
void awareOfEveryDisplay() {
    using SetContext = BOOL(WINAPI*)(void*);
    const auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (set == nullptr || !set(reinterpret_cast<void*>(static_cast<INT_PTR>(-4)))) {
        SetProcessDPIAware();
    }
}

void writeFile(const fs::path& path, const std::string& text) {
    std::FILE* out = _wfopen(path.c_str(), L"wb");
    if (out != nullptr) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

// A 24-bit bottom-up picture from its information header on (a CF_DIB, or a BMP file
// past its first 14 bytes), as rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

Picture decodeDib(const std::uint8_t* dib) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    Picture picture{header.biWidth, std::abs(header.biHeight), {}};
    const std::size_t stride = (static_cast<std::size_t>(picture.width) * 3 + 3) / 4 * 4;
    const std::uint8_t* rows = dib + header.biSize;
    picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height));
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = rows + stride * static_cast<std::size_t>(picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            picture.pixels[static_cast<std::size_t>(y * picture.width + x)] =
                static_cast<std::uint32_t>(row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16);
        }
    }
    return picture;
}

std::optional<Picture> savedPicture(const fs::path& path) {
    std::FILE* in = _wfopen(path.c_str(), L"rb");
    if (in == nullptr) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(in);
    constexpr std::size_t kFileHeader = 14;
    return bytes.size() > kFileHeader + sizeof(BITMAPINFOHEADER)
               ? std::optional(decodeDib(bytes.data() + kFileHeader))
               : std::nullopt;
}

// The pixels that differ inside the box (left, top, right and bottom included), but for
// the clock's box, whose time moves on between two pictures.
int differences(const Picture& a, const Picture& b, RECT box) {
    if (a.width != b.width || a.height != b.height) {
        return -1;
    }
    const ControlLayout& clock = *findControl("Edit1");
    int differ = 0;
    for (int y = box.top; y <= box.bottom; ++y) {
        for (int x = box.left; x <= box.right; ++x) {
            const bool onClock = x >= clock.x && x < clock.x + clock.width && y >= clock.y &&
                                 y < clock.y + clock.height;
            differ += !onClock && a.at(x, y) != b.at(x, y) ? 1 : 0;
        }
    }
    return differ;
}

constexpr RECT kWhole{0, 0, kWidth - 1, kHeight - 1};
constexpr RECT kPlot{kPlotLeft, kPlotTop, kPlotRight, kPlotBottom};

// COPY as its click sends it, the window shown or not; the picture it put on the clipboard,
// kept as `keep` (a CF_DIB) when named, for a person to look at.
std::optional<Picture> copied(HWND form, const fs::path& keep = {}) {
    const DWORD before = GetClipboardSequenceNumber();
    const int id = controlId("Button8");
    PostMessageW(form, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(form, id)));
    if (!waitFor([&] { return GetClipboardSequenceNumber() != before; }, 5s) ||
        !OpenClipboard(nullptr)) {
        return std::nullopt;
    }
    std::optional<Picture> picture;
    if (HANDLE data = GetClipboardData(CF_DIB)) {
        const auto* dib = static_cast<const std::uint8_t*>(GlobalLock(data));
        picture = decodeDib(dib);
        if (!keep.empty()) {
            writeFile(keep, std::string(reinterpret_cast<const char*>(dib), GlobalSize(data)));
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    return picture;
}

// The rows of the screen inside the box that hold a pixel of that colour.
int inkRows(RECT box, COLORREF color) {
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, box.left, box.top, SRCCOPY);
    int rows = 0;
    for (int y = 0; y < height; ++y) {
        bool ink = false;
        for (int x = 0; x < width && !ink; ++x) {
            ink = GetPixel(memory, x, y) == color;
        }
        rows += ink ? 1 : 0;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return rows;
}

// The window's title on the screen, in display pixels.
RECT titleOnScreen(HWND form) {
    HWND title = GetDlgItem(form, controlId("label2"));
    RECT box;
    GetWindowRect(title, &box);
    return box;
}

std::string dpiText(unsigned dpi) { return " at " + std::to_string(dpi) + " dpi"; }

void checkWindow(HWND form, unsigned dpi) {
    RECT client;
    GetClientRect(form, &client);
    const bool sized = client.right == scaled(kWidth, dpi) && client.bottom == scaled(kHeight, dpi);
    check(sized, "client area scaled" + dpiText(dpi),
          "client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
              dpiText(dpi));
    HWND tip = tooltipOf(form);
    DWORD_PTR tools = 0;
    if (tip != nullptr) {
        SendMessageTimeoutW(tip, TTM_GETTOOLCOUNT, 0, 0, SMTO_NORMAL, 2000, &tools);
    }
    check(tools == kTools, "every tooltip registered" + dpiText(dpi),
          "the tooltip control holds " + std::to_string(tools) + " tools" + dpiText(dpi));
}

// A sweep at interval 1 with the automatic save; then COPY with the window shown, covered
// and minimized: one picture, which the plot of the saved one equals.
void sweepAndPictures(HWND form, const fs::path& folder) {
    click(form, "RadioButton9");  // COM1
    click(form, "Button10");      // interval -10: 1
    click(form, "CheckBox6");     // automatic save
    waitFor([&] { return textOf(GetDlgItem(form, controlId("Edit2"))) == L"1"; }, 10s);
    click(form, "Button3");  // START
    const bool saved =
        waitFor([&] { return fs::exists(folder / "QM0.csv"); }, 150s) &&
        waitFor(
            [&] {
                return textOf(GetDlgItem(form, controlId("Label3"))) == wide("データ取り込み終了");
            },
            10s);
    check(saved, "a sweep saved" + dpiText(kSweepDpi), "no sweep saved" + dpiText(kSweepDpi));
    const auto file = savedPicture(folder / "QM0.bmp");
    const auto shown = copied(form);
    if (!file || !shown) {
        fail("no picture saved or copied");
        return;
    }
    check(differences(*file, *shown, kPlot) == 0, "the saved plot is the copied one",
          "the saved plot differs from the copied one");
    RECT place;
    GetWindowRect(form, &place);
    writeFile(folder / L"window.txt", std::to_string(place.left) + " " + std::to_string(place.top) +
                                          " " + std::to_string(place.right - place.left) + " " +
                                          std::to_string(place.bottom - place.top) + "\n");
    writeFile(folder / L"screenshot.request", "");
    waitFor([&] { return fs::exists(folder / L"screenshot.done"); }, 20s);

    // The pointer on a column's first display pixel tells that column's sample.
    HWND tip = tooltipOf(form);
    POINT at{scaled(kPlotLeft + kReadoutColumn, kSweepDpi),
             scaled((kPlotTop + kPlotBottom) / 2, kSweepDpi)};
    ClientToScreen(form, &at);
    SetCursorPos(at.x, at.y);
    std::wstring text;
    waitFor(
        [&] {
            text = tip != nullptr && IsWindowVisible(tip) ? textOf(tip) : std::wstring();
            return !text.empty();
        },
        5s);
    check(!text.empty(), "a tooltip over a measured column", "no tooltip over a measured column");
    writeFile(folder / L"readout.txt", narrow(text));
    SetCursorPos(0, 0);

    // Another window over the whole of it.
    HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE, place.left,
                                 place.top, place.right - place.left, place.bottom - place.top,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(cover);
    std::this_thread::sleep_for(500ms);
    const auto covered = copied(form);
    DestroyWindow(cover);
    check(covered && differences(*shown, *covered, kWhole) == 0,
          "the picture of the covered window is the shown one's",
          "the picture of the covered window differs");

    ShowWindowAsync(form, SW_MINIMIZE);
    waitFor([&] { return IsIconic(form) != FALSE; }, 5s);
    std::this_thread::sleep_for(500ms);
    const auto minimized = copied(form);
    check(minimized && differences(*shown, *minimized, kWhole) == 0,
          "the picture of the minimized window is the shown one's",
          "the picture of the minimized window differs");
    ShowWindowAsync(form, SW_RESTORE);
    waitFor([&] { return IsIconic(form) == FALSE; }, 5s);
}

// The manifest Windows reads from the program: the common controls of version 6 (whose
// tooltips take the program's tool records) and awareness of each display's scale.
void checkManifest(const wchar_t* exe) {
    HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC found =
        module != nullptr ? FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST) : nullptr;
    std::string manifest;
    if (found != nullptr) {
        const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
        manifest.assign(text, SizeofResource(module, found));
    }
    if (module != nullptr) {
        FreeLibrary(module);
    }
    const auto dependency = manifest.find("<dependentAssembly>");
    const auto controls =
        manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"");
    check(dependency != std::string::npos && controls != std::string::npos && controls > dependency,
          "the manifest depends on the common controls 6.0",
          "the manifest names no common controls 6.0: " + manifest);
    check(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>") != std::string::npos &&
              manifest.find(">true/pm</dpiAware>") != std::string::npos,
          "the manifest declares awareness of each display's scale",
          "the manifest declares no awareness of each display's scale");
}

void run(const wchar_t* exe, const fs::path& folder) {
    checkManifest(exe);
    // The first start writes the settings file (COM1) while it shows COM2: the starts that
    // follow all show what it holds.
    setDisplayDpi(kBaseDpi);
    PROCESS_INFORMATION first{};
    if (HWND form = startProgram(exe, folder, first, L"", false)) {
        closeProgram(form, first);
    }
    std::optional<Picture> base;
    int baseTitle = 0;
    // The sweep's settings last: the pictures before it are of the same settings.
    for (const unsigned dpi : {96u, 120u, 192u, 144u}) {
        setDisplayDpi(dpi);
        PROCESS_INFORMATION process{};
        HWND form = startProgram(exe, folder, process, L"", false);
        if (form == nullptr) {
            return;
        }
        checkWindow(form, dpi);
        const int title = inkRows(titleOnScreen(form), kTitleColor);
        if (dpi == kBaseDpi) {
            baseTitle = title;
            check(title > 0, "the title on the screen, " + std::to_string(title) + " rows high",
                  "no title on the screen");
        } else {
            // Glyphs scale with the font, within a pixel or two of rounding.
            const int expected = scaled(baseTitle, dpi);
            check(std::abs(title - expected) <= 2,
                  "the title drawn " + std::to_string(title) + " rows high" + dpiText(dpi),
                  "the title is " + std::to_string(title) + " rows high, not about " +
                      std::to_string(expected) + dpiText(dpi));
        }
        const auto picture = copied(form, folder / ("copy" + std::to_string(dpi) + ".dib"));
        if (!picture || picture->width != kWidth || picture->height != kHeight) {
            fail("COPY gave no picture of 872x591" + dpiText(dpi));
        } else if (!base) {
            base = picture;
            note("COPY gave a picture of 872x591" + dpiText(dpi));
        } else {
            const int differ = differences(*base, *picture, kWhole);
            check(differ == 0, "COPY's picture is the one at 96 dpi" + dpiText(dpi),
                  std::to_string(differ) + " pixels of COPY's picture differ" + dpiText(dpi));
        }
        if (dpi == kSweepDpi) {
            sweepAndPictures(form, folder);
        }
        closeProgram(form, process);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qm74-scaledriver QM74_EXE FOLDER\n");
        return 2;
    }
    awareOfEveryDisplay();
    run(argv[1], argv[2]);
    return g_failures == 0 ? 0 : 1;
}
