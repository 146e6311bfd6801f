// A window made of what qm74.exe's is made of where the pointer rests, and nothing else: the
// system's own controls (the program's manifest), a push button, and a tooltip control with
// one tool over a plot-sized area whose text is asked for when shown. No timer, no painting
// of its own. Run by bench/windows_bench.sh as the program is, it tells what wine costs by
// itself with the pointer resting on each part.
//
//   restingpointer.exe FOLDER SECONDS
//
// It moves the pointer itself (off the window, onto the button, onto the tool's area, onto a
// blank part) and writes FOLDER\pointer-PLACE.request after each, as qm74-windriver.exe does.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

namespace {

constexpr wchar_t kClassName[] = L"QM74RestingPointer";
constexpr RECT kButton{20, 20, 120, 44};
constexpr RECT kPlot{180, 100, 781, 501};

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->code == TTN_GETDISPINFOW) {
                static wchar_t text[] = L"sample 300";
                reinterpret_cast<NMTTDISPINFOW*>(lParam)->lpszText = text;
                return 0;
            }
            break;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void request(const std::wstring& folder, const wchar_t* name) {
    const std::wstring path = folder + L"\\" + name + L".request";
    if (std::FILE* out = _wfopen(path.c_str(), L"wb")) {
        std::fclose(out);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || std::wcstol(argv[2], nullptr, 10) <= 0) {
        std::fprintf(stderr, "usage: restingpointer FOLDER SECONDS\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    const auto seconds = std::chrono::seconds(std::wcstol(argv[2], nullptr, 10));
    InitCommonControls();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
    HWND form = CreateWindowExW(0, kClassName, L"resting pointer",
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 301, 165, 880,
                                618, nullptr, nullptr, instance, nullptr);
    HWND button = CreateWindowExW(0, L"BUTTON", L"START", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                  kButton.left, kButton.top, kButton.right - kButton.left,
                                  kButton.bottom - kButton.top, form, nullptr, instance, nullptr);
    HWND tip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr, instance, nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = form;
    tool.uId = 1;
    tool.rect = kPlot;
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // The button clicked, as START is before the pointer rests on it.
    SetFocus(button);

    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto onScreen = [form](LONG x, LONG y) {
            POINT at{x, y};
            ClientToScreen(form, &at);
            return at;
        };
        const struct {
            const wchar_t* name;
            POINT at;
        } places[] = {
            {L"pointer-off", POINT{2, 2}},
            {L"pointer-button",
             onScreen((kButton.left + kButton.right) / 2, (kButton.top + kButton.bottom) / 2)},
            {L"pointer-plot",
             onScreen((kPlot.left + kPlot.right) / 2, (kPlot.top + kPlot.bottom) / 2)},
            {L"pointer-blank", onScreen(60, 540)},
        };
        for (const auto& place : places) {
            SetCursorPos(place.at.x, place.at.y);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            request(folder, place.name);
            std::this_thread::sleep_for(seconds + std::chrono::seconds(5));
        }
        PostMessageW(form, WM_CLOSE, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    mover.join();
    return 0;
}
