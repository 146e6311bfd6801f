// A CSV file on the plot: dropped on the window, paged with the keys and the wheel.
#include <windowsx.h>

#include <optional>
#include <string>

#include "console.h"
#include "csvlog.h"
#include "tform1.h"
#include "widetext.h"

namespace {

std::optional<FileView::Step> stepOfKey(WPARAM key) {
    switch (key) {
        case VK_PRIOR:
            return FileView::Step::PageUp;
        case VK_NEXT:
            return FileView::Step::PageDown;
        case VK_HOME:
            return FileView::Step::Home;
        case VK_END:
            return FileView::Step::End;
        default:
            return std::nullopt;
    }
}

// GetKeyState sets the high bit of a SHORT while the key is down, which makes it negative. VK_MENU
// is Alt.
bool modifierDown() {
    return GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0;
}

// Home, End and the page keys move the caret in an edit control, so viewMessage leaves them to it.
bool typedInto(HWND hwnd) {
    wchar_t name[16] = {};
    GetClassNameW(hwnd, name, 16);
    return lstrcmpiW(name, L"Edit") == 0;
}

}  // namespace

bool TForm1::viewMessage(const MSG& message) {
    // Keys go to the window with the focus, often a child control, so children count as well.
    // Thread messages have no window.
    if (m_hwnd == nullptr || message.hwnd == nullptr ||
        (message.hwnd != m_hwnd && IsChild(m_hwnd, message.hwnd) == FALSE)) {
        return false;
    }
    if (message.message == WM_KEYDOWN) {
        const auto step = stepOfKey(message.wParam);
        if (!step || modifierDown() || typedInto(message.hwnd)) {
            return false;
        }
        // Captured by reference and read right after, so dispatchCall has to run the call before
        // it returns.
        bool taken = false;
        dispatchCall([this, &taken, step] { taken = viewStep(*step); });
        return taken;
    }
    if (message.message == WM_MOUSEWHEEL) {
        // Wheel messages carry screen coordinates, unlike WM_MOUSEMOVE.
        POINT at{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
        ScreenToClient(m_hwnd, &at);
        if (!viewing() || !plotColumnAt(layoutPoint(at))) {
            // A part of a notch left over from before must not count towards the next turn over
            // the plot.
            m_wheelTurn = 0;
            return false;
        }
        // A fine wheel or a touchpad turns in small steps: a page per whole notch.
        m_wheelTurn += GET_WHEEL_DELTA_WPARAM(message.wParam);
        // With a notch of 120, three turns of 50 make 150: one PageUp, and 30 stays for later. A
        // single -240 gives two PageDowns.
        while (m_wheelTurn >= WHEEL_DELTA || m_wheelTurn <= -WHEEL_DELTA) {
            const bool back = m_wheelTurn > 0;
            m_wheelTurn += back ? -WHEEL_DELTA : WHEEL_DELTA;
            dispatchCall([this, back] {
                viewStep(back ? FileView::Step::PageUp : FileView::Step::PageDown);
            });
        }
        return true;
    }
    return false;
}

// Only the first of several dropped files is opened. The length leaves out the terminating null,
// so the buffer has one more character, cut off again afterwards.
void TForm1::onDropFiles(HDROP drop) {
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
    DragQueryFileW(drop, 0, name.data(), length + 1);
    name.resize(length);
    DragFinish(drop);
    if (!name.empty()) {
        const std::filesystem::path path(name);
        dispatchCall([this, path] { openFile(path); });
    }
}

void TForm1::tellStandardError(const std::string& line) { writeError(line); }
