// Drives qm74.exe's port buttons from another program on the same desktop (under wine in
// the test), with FOLDER\ports.txt sending COM1 to COM9, the simulated unit's port; COM1
// itself is no port. Selects COM1 and measures through it; opens COM1's right-click menu
// during the measurement and checks that samples keep coming while it is open; closes it
// with Escape (nothing changes); then chooses "COM1 itself", which takes COM1's line out
// of ports.txt. One line per finding on stdout; exit status 0 when all held.
//
//   qm74-portdriver.exe QM74_EXE FOLDER
// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controlids.h"
#include "driverkit.h"

namespace {

using namespace driverkit;
using namespace std::chrono_literals;

int monitorLines(HWND memo) {
    DWORD_PTR lines = 0;
    SendMessageTimeoutW(memo, EM_GETLINECOUNT, 0, 0, SMTO_NORMAL, 2000, &lines);
    return static_cast<int>(lines);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The right-click on a port button, as the system sends it for the menu key (below it).
HWND openMenu(HWND form, HWND button) {
    PostMessageW(form, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(button), MAKELPARAM(-1, -1));
    HWND menu = nullptr;
    waitFor(
        [&menu] {
            return (menu = FindWindowW(kPortMenuClassName, nullptr)) != nullptr &&
                   IsWindowVisible(menu);
        },
        10s);
    return menu;
}

std::vector<std::string> entries(HWND list) {
    std::vector<std::string> texts;
    const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        texts.push_back(narrow(text));
    }
    return texts;
}

// Whether a line of the text begins with `start`; the file's comments may show examples.
bool hasLine(const std::string& text, const std::string& start) {
    return text.starts_with(start) || text.find("\n" + start) != std::string::npos;
}

bool menuClosed() { return FindWindowW(kPortMenuClassName, nullptr) == nullptr; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qm74-portdriver QM74_EXE FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[2];
    const std::string mapping = fileText(folder / "ports.txt");
    PROCESS_INFORMATION process{};
    const HWND form = startProgram(argv[1], folder, process);
    if (form == nullptr) {
        return 1;
    }
    const auto control = [form](std::string_view name) {
        return GetDlgItem(form, controlId(name));
    };
    const HWND com1 = control("RadioButton9");
    const HWND memo = control("Memo1");

    click(form, "RadioButton9");  // COM1, sent to COM9
    click(form, "Button10");      // interval -10: 1
    click(form, "CheckBox1");     // the monitor lists every sample
    waitFor([&] { return checked(com1) && checked(control("CheckBox1")); }, 10s);
    click(form, "Button3");  // START
    if (waitFor([&] { return monitorLines(memo) >= 3; }, 30s)) {
        note("COM1 measures through COM9");
    } else {
        fail("no samples through COM1 sent to COM9: '" + narrow(textOf(control("Label3"))) + "'");
    }

    // The menu during the measurement: the samples go on while it is open.
    const HWND menu = openMenu(form, com1);
    const HWND list = menu != nullptr ? FindWindowExW(menu, nullptr, L"LISTBOX", nullptr) : nullptr;
    if (list == nullptr) {
        fail("no menu on COM1's right-click");
    } else {
        // Wine's system lists no serial port: COM9 is where COM1 leads, not plugged in.
        const std::vector<std::string> expected = {"COM9: absent", "COM1 itself"};
        if (entries(list) == expected) {
            note("COM1's menu: COM9 absent, COM1 itself");
        } else {
            std::string got;
            for (const std::string& entry : entries(list)) {
                got += " '" + entry + "'";
            }
            fail("COM1's menu holds" + got);
        }
        const int before = monitorLines(memo);
        std::this_thread::sleep_for(2s);
        const int after = monitorLines(memo);
        if (IsWindowVisible(menu) && after >= before + 5) {
            note("samples go on while the menu is open");
        } else {
            fail("with the menu open the monitor went from " + std::to_string(before) + " to " +
                 std::to_string(after) + " lines");
        }
        PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
        if (waitFor(menuClosed, 10s) && fileText(folder / "ports.txt") == mapping) {
            note("Escape closes the menu and changes nothing");
        } else {
            fail("Escape: the menu is open or ports.txt changed");
        }
    }

    // Choosing "COM1 itself" undoes the mapping.
    const HWND again = openMenu(form, com1);
    const HWND againList =
        again != nullptr ? FindWindowExW(again, nullptr, L"LISTBOX", nullptr) : nullptr;
    if (againList == nullptr) {
        fail("no menu on COM1's second right-click");
    } else {
        PostMessageW(againList, LB_SETCURSEL, 1, 0);
        PostMessageW(againList, WM_KEYDOWN, VK_RETURN, 0);
        if (waitFor(
                [&] { return menuClosed() && !hasLine(fileText(folder / "ports.txt"), "COM1="); },
                10s)) {
            note("COM1 itself chosen: ports.txt has no line for COM1");
        } else {
            fail("after choosing COM1 itself ports.txt holds '" + fileText(folder / "ports.txt") +
                 "'");
        }
    }

    click(form, "Button4");  // STOP
    std::this_thread::sleep_for(1500ms);
    closeProgram(form, process);
    return g_failures == 0 ? 0 : 1;
}
