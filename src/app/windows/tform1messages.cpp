// The window's messages: each handed to the handler or the part of the window it is for.
#include <windowsx.h>

#include "tform1.h"

// The form's address travels in the create parameters and is kept in the window's user data, where
// each later message finds it. A message that comes before WM_NCCREATE, such as WM_GETMINMAXINFO,
// or after WM_NCDESTROY has cleared the slot finds null and gets the default handling.
LRESULT CALLBACK TForm1::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TForm1*>(create->lpCreateParams);
        // Set here because messages sent before CreateWindowExW returns already reach
        // handleMessage, which works with m_hwnd.
        form->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return form->handleMessage(message, wParam, lParam);
}

// A case that returns has settled its message; one that breaks out also gets the default handling
// at the end.
LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SHOWWINDOW:
            // FormShow runs once, before the window is first painted.
            if (wParam != FALSE && !m_shown) {
                // Set before the call, so that a WM_SHOWWINDOW arriving while FormShow runs
                // doesn't start it again.
                m_shown = true;
                dispatch(&FormCore::FormShow);
            }
            break;
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel itself
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(m_hwnd, &paint);
            paintCanvas(dc);
            EndPaint(m_hwnd, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            paintCanvas(reinterpret_cast<HDC>(wParam));
            return 0;
        case WM_DPICHANGED:
            onDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_TIMER:
            if (wParam == kTickTimer) {
                dispatch(&FormCore::Timer1Timer);
            } else if (wParam == kFrameTimer) {
                // A window timer repeats until it is killed, so this makes the frame timer fire
                // once for each time it is set.
                KillTimer(m_hwnd, kFrameTimer);
                m_frameTimerActive = false;
                showFrame();
            }
            return 0;
        case WM_COMMAND:
            // lParam is the control's window; it is zero for a menu or an accelerator.
            if (lParam != 0) {
                onCommand(LOWORD(wParam), HIWORD(wParam));
            }
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->hwndFrom == m_tooltip && header->code == TTN_GETDISPINFOW) {
                onTooltipText(*reinterpret_cast<NMTTDISPINFOW*>(lParam));
                return 0;
            }
            break;
        }
        case WM_MOUSEMOVE:
            // The macros keep the sign: an x of -1 stays -1, where LOWORD would give 65535.
            followPointer(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_DROPFILES:
            onDropFiles(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_CONTEXTMENU:
            // A zero digit means the window is no port button. A menu asked for from the keyboard
            // comes with the point (-1, -1), which is passed on as it is.
            if (const char digit = digitOfPortButton(reinterpret_cast<HWND>(wParam))) {
                showPortMenu(digit, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            return controlColors(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_CLOSE:
            // A close asked for while a handler runs waits until control is back in the
            // application's own loop.
            if (mayCloseNow()) {
                // Returning 0 without this call leaves the window open, since the default handling
                // of WM_CLOSE would destroy it.
                DestroyWindow(m_hwnd);
            }
            return 0;
        case WM_DESTROY:
            // The controls are still there to hand back their copies.
            m_shownThumbnail->clear();
            KillTimer(m_hwnd, kTickTimer);
            KillTimer(m_hwnd, kFrameTimer);
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
            m_hwnd = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

// A control's id is kFirstControlId plus its index in the layout, and m_controls is read with the
// same index, so the two must keep one order.
void TForm1::onCommand(int id, int notification) {
    if (notification != BN_CLICKED) {
        return;
    }
    const auto layout = formLayout();
    const int index = id - kFirstControlId;
    if (index < 0 || index >= static_cast<int>(layout.size())) {
        return;
    }
    const ControlLayout& c = layout[static_cast<std::size_t>(index)];
    const Handler handler = handlerOf(c.name);
    if (handler == nullptr) {
        return;
    }
    // An unchecked button ends the test at once, so portSelectionChanged is asked only for a
    // checked one. A click on the port already selected does nothing.
    if (c.kind == ControlKind::RadioButton) {
        // A port button's handler runs only when it becomes selected.
        if (!isChecked(m_controls[static_cast<std::size_t>(index)]) ||
            !portSelectionChanged(selectedPortDigit())) {
            return;
        }
    }
    dispatch(handler);
}
