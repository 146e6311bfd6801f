// Drives qm74.exe for many sweeps, from another program on the same desktop (under wine in
// the test), and counts what the program holds after each saved picture. One line per
// finding on stdout; exit status 0 when the runs went through (whether what it holds stayed
// flat is the caller's to judge, from the counts).
//
//   qm74-soakdriver.exe QM74_EXE FOLDER PICTURES PAGES
//
// The measuring run: COM1, interval 1, continuous sweeps and the automatic save; after each
// picture COPY or the value under the pointer in turn, and every tenth picture the unit
// pulled out and put back by the caller (FOLDER\unplug.request, answered with unplug.done).
// Pictures older than the last two are removed as they come. The viewing run: a new
// qm74.exe with FOLDER\night.csv (written by the caller), paged from its end to its start
// and back PAGES times.
//
// FOLDER\soak.txt gets a line per count: the run ("sweep" or "page"), the picture's or the
// round's number, then the GDI objects, the bitmaps among them, the USER objects, the
// kernel handles, the threads and the private memory in KiB (-1 for what cannot be read).
// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <winternl.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "controlids.h"
#include "driverkit.h"
#include "heldcounts.h"
#include "plot.h"

namespace {

using namespace driverkit;
namespace fs = std::filesystem;

struct Counts {
    long gdi = 0;
    long bitmaps = 0;
    long user = 0;
    long handles = 0;
    long threads = 0;
    long privateKiB = 0;
};

// ---- what a process holds

// A slot of the GDI handle table a process's PEB points to: 24 bytes, the object's type in
// the low five bits of byte 14 (0 for a free slot), as Windows and wine lay it out. A
// bitmap's type is 5 on Windows (a surface) and 9 under wine.
constexpr std::size_t kGdiSlotSize = 24;
constexpr std::size_t kGdiSlotTypeAt = 14;
constexpr std::size_t kGdiSlots = 0x10000;
constexpr std::uint8_t kGdiTypeMask = 0x1f;
constexpr std::uint8_t kGdiSurfaceType = 5;
constexpr std::uint8_t kWineBitmapType = 9;
constexpr std::size_t kPebGdiTableAt = sizeof(void*) == 8 ? 0xF8 : 0x94;

using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// The GDI objects and the bitmaps among them, read from the process's GDI handle table.
// Where GetGuiResources tells the count (Windows) this reads the same; under wine it reads 0,
// and the table is the process's own. Slots of another process (Windows' table is shared)
// are left out by their owner's id.
std::pair<long, long> gdiObjects(HANDLE process) {
    static const auto query = fromNtdll<QueryProcess>("NtQueryInformationProcess");
    PROCESS_BASIC_INFORMATION basic{};
    if (query == nullptr ||
        query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) {
        return {-1, -1};
    }
    void* table = nullptr;
    SIZE_T got = 0;
    if (!ReadProcessMemory(
            process, static_cast<char*>(static_cast<void*>(basic.PebBaseAddress)) + kPebGdiTableAt,
            &table, sizeof table, &got) ||
        table == nullptr) {
        return {-1, -1};
    }
    static std::vector<std::uint8_t> slots(kGdiSlots * kGdiSlotSize);
    if (!ReadProcessMemory(process, table, slots.data(), slots.size(), &got)) {
        return {-1, -1};
    }
    const auto owner = static_cast<std::uint16_t>(GetProcessId(process));
    long all = 0;
    long bitmaps = 0;
    for (std::size_t at = 0; at + kGdiSlotSize <= got; at += kGdiSlotSize) {
        const std::uint8_t type = slots[at + kGdiSlotTypeAt] & kGdiTypeMask;
        const auto slotOwner = static_cast<std::uint16_t>(slots[at + 8] | slots[at + 9] << 8);
        if (type == 0 || (slotOwner != 0 && slotOwner != owner)) {
            continue;
        }
        ++all;
        bitmaps += type == kGdiSurfaceType || type == kWineBitmapType ? 1 : 0;
    }
    return {all, bitmaps};
}

long windowsBelow(HWND parent) {
    long count = 0;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        count += 1 + windowsBelow(child);
    }
    return count;
}

// The process's windows, top-level, message-only and their children: the USER objects it
// makes that wine counts nowhere else.
long windowsOf(DWORD processId) {
    long count = 0;
    for (const HWND parent : {HWND{nullptr}, HWND_MESSAGE}) {
        HWND hwnd = nullptr;
        while ((hwnd = FindWindowExW(parent, hwnd, nullptr, nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == processId) {
                count += 1 + windowsBelow(hwnd);
            }
        }
    }
    return count;
}

Counts countsOf(const PROCESS_INFORMATION& process) {
    Counts counts;
    const auto [gdi, bitmaps] = gdiObjects(process.hProcess);
    const DWORD guiGdi = GetGuiResources(process.hProcess, GR_GDIOBJECTS);
    counts.gdi = guiGdi != 0 ? static_cast<long>(guiGdi) : gdi;
    counts.bitmaps = bitmaps;
    const DWORD guiUser = GetGuiResources(process.hProcess, GR_USEROBJECTS);
    counts.user = guiUser != 0 ? static_cast<long>(guiUser) : windowsOf(process.dwProcessId);
    counts.handles = kernelHandles(process.hProcess, process.dwProcessId);
    counts.threads = threadCount(process.dwProcessId);
    counts.privateKiB = privateKiB(process.hProcess);
    return counts;
}

class CountsFile {
  public:
    explicit CountsFile(const fs::path& path) : m_out(path, std::ios::binary) {}
    void add(const char* run, int index, const Counts& c) {
        m_out << run << ' ' << index << ' ' << c.gdi << ' ' << c.bitmaps << ' ' << c.user << ' '
              << c.handles << ' ' << c.threads << ' ' << c.privateKiB << '\n';
        m_out.flush();
    }

  private:
    std::ofstream m_out;
};

// ---- the runs

struct Program {
    PROCESS_INFORMATION process{};
    HWND form = nullptr;

    HWND control(std::string_view name) const { return GetDlgItem(form, controlId(name)); }
    std::wstring status() const { return textOf(control("Label3")); }
    bool setBox(std::string_view box, bool state) const {
        if (checked(control(box)) != state) {
            click(form, box);
        }
        return waitFor([&] { return checked(control(box)) == state; }, 10s);
    }
};

fs::path picture(const fs::path& folder, int number, const char* extension) {
    return folder / ("QM" + std::to_string(number) + extension);
}

void pointAt(HWND form, POINT at) {
    ClientToScreen(form, &at);
    SetCursorPos(at.x, at.y);
}

// The value under the pointer over a measured column: the tooltip comes up, and goes with
// the pointer.
bool readout(const Program& program) {
    const HWND tip = tooltipOf(program.form);
    if (tip == nullptr) {
        return false;
    }
    pointAt(program.form, {kPlotLeft + 10, (kPlotTop + kPlotBottom) / 2});
    const bool shown = waitFor([&] { return IsWindowVisible(tip) && !textOf(tip).empty(); }, 5s);
    pointAt(program.form, {8, 8});
    waitFor([&] { return !IsWindowVisible(tip); }, 5s);
    return shown;
}

bool copy(const Program& program) {
    const DWORD before = GetClipboardSequenceNumber();
    click(program.form, "Button8");  // COPY
    return waitFor([&] { return GetClipboardSequenceNumber() != before; }, 10s);
}

void unplug(const fs::path& folder) {
    std::error_code ignored;
    fs::remove(folder / "unplug.done", ignored);
    std::ofstream(folder / "unplug.request").put('\n');
    waitFor([&] { return fs::exists(folder / "unplug.done"); }, 60s);
    fs::remove(folder / "unplug.request", ignored);
}

void measuringRun(const wchar_t* exe, const fs::path& folder, int pictures, CountsFile& counts) {
    Program program;
    program.form = startProgram(exe, folder, program.process);
    if (program.form == nullptr) {
        return;
    }
    click(program.form, "RadioButton9");  // COM1
    click(program.form, "Button10");      // interval -10: 1
    const bool set = waitFor([&] { return textOf(program.control("Edit2")) == L"1"; }, 10s) &&
                     program.setBox("CheckBox5", false) && program.setBox("CheckBox6", true) &&
                     program.setBox("CheckBox1", false);
    check(set, "COM1, interval 1, continuous sweeps, the automatic save",
          "the settings clicks did not take");
    click(program.form, "Button3");  // START
    int copies = 0;
    int readouts = 0;
    int unplugs = 0;
    for (int n = 0; n < pictures; ++n) {
        // The numbers are written after the picture: both are there.
        if (!waitFor([&] { return fs::exists(picture(folder, n, ".csv")); }, 120s)) {
            fail("no picture " + std::to_string(n) + ": '" + narrow(program.status()) + "'");
            break;
        }
        if (n % 2 == 0) {
            copies += copy(program) ? 1 : 0;
        } else {
            readouts += readout(program) ? 1 : 0;
        }
        if (n % 10 == 5) {
            unplug(folder);
            ++unplugs;
        }
        counts.add("sweep", n, countsOf(program.process));
        if (n >= 2) {
            std::error_code ignored;
            fs::remove(picture(folder, n - 2, ".bmp"), ignored);
            fs::remove(picture(folder, n - 2, ".csv"), ignored);
        }
    }
    check(copies == (pictures + 1) / 2, "COPY taken " + std::to_string(copies) + " times",
          "COPY put nothing on the clipboard " + std::to_string((pictures + 1) / 2 - copies) +
              " times");
    // A column can be blank for a moment, as the next sweep clears the plot: the tooltip
    // must come up, not every time.
    check(readouts > 0,
          "the value under the pointer shown " + std::to_string(readouts) + " times of " +
              std::to_string(pictures / 2),
          "no tooltip over a measured column at all");
    note("the unit pulled out and back " + std::to_string(unplugs) + " times");
    click(program.form, "Button4");  // STOP
    check(waitFor([&] { return program.status() == wide("データ取り込み終了"); }, 20s), "stopped",
          "not stopped: '" + narrow(program.status()) + "'");
    closeProgram(program.form, program.process);
}

void press(HWND target, WPARAM key) {
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 1 | 0xC0000000);
}

// night.csv (the caller's: its last page "2399-2999") paged back two pages, to its start
// and to its end again, `rounds` times.
void viewingRun(const wchar_t* exe, const fs::path& folder, int rounds, CountsFile& counts) {
    Program program;
    program.form = startProgram(exe, folder, program.process, L"night.csv");
    if (program.form == nullptr) {
        return;
    }
    const HWND start = program.control("Button3");
    const auto pressAndSee = [&](WPARAM key, const std::wstring& before) {
        press(start, key);
        return waitFor([&] { return program.status() != before; }, 10s);
    };
    const std::wstring last = L"night.csv 2399-2999";
    const std::wstring first = L"night.csv 0-600";
    int paged = 0;
    for (int round = 0; round < rounds; ++round) {
        bool whole = waitFor([&] { return program.status() == last; }, 10s);
        for (int page = 0; whole && page < 2; ++page) {
            whole = pressAndSee(VK_PRIOR, program.status());
        }
        whole = whole && pressAndSee(VK_HOME, program.status()) && program.status() == first &&
                pressAndSee(VK_END, first) && program.status() == last;
        paged += whole ? 1 : 0;
        counts.add("page", round, countsOf(program.process));
    }
    check(paged == rounds, "night.csv paged through " + std::to_string(paged) + " times",
          "paging night.csv stopped short " + std::to_string(rounds - paged) + " times");
    closeProgram(program.form, program.process);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int pictures = argc == 5 ? static_cast<int>(std::wcstol(argv[3], nullptr, 10)) : 0;
    const int rounds = argc == 5 ? static_cast<int>(std::wcstol(argv[4], nullptr, 10)) : 0;
    if (pictures <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: qm74-soakdriver QM74_EXE FOLDER PICTURES PAGES\n");
        return 2;
    }
    const fs::path folder = argv[2];
    CountsFile counts(folder / "soak.txt");
    measuringRun(argv[1], folder, pictures, counts);
    viewingRun(argv[1], folder, rounds, counts);
    return g_failures == 0 ? 0 : 1;
}
