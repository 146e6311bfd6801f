/*
 * Shows a list of port entries in a popup window that needs no message loop of its own. open
 * measures the entries, places the window and fills an owner-drawn list box whose row numbers are
 * indexes into m_entries. listProc turns mouse and keys in the list into messages posted to the
 * popup, and windowProc finds the object through the window's user data and passes them to
 * handleMessage. Either way of closing ends in WM_NCDESTROY, which clears the handles that isOpen
 * and close rely on.
 */
#include "portmenu.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "widetext.h"

namespace {

constexpr UINT kChoose = WM_APP + 1;  // wParam: the entry's index
constexpr UINT_PTR kListSubclass = 1;
constexpr int kPadding = 4;
constexpr int kSeparatorRoom = 7;
constexpr int kMarkWidth = 20;
constexpr int kMaxVisibleEntries = 20;

}  // namespace

// The font is borrowed: it is used for measuring and drawing as long as the menu lives, and is not
// deleted here. Registering the class again for a second menu fails and leaves the first
// registration in place, so the result is not looked at.
PortMenu::PortMenu(HWND owner, HFONT font) : m_owner(owner), m_font(font) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DROPSHADOW;
    windowClass.lpfnWndProc = &PortMenu::windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_MENU);
    windowClass.lpszClassName = kPortMenuClassName;
    RegisterClassExW(&windowClass);
}

PortMenu::~PortMenu() { close(); }

int PortMenu::textHeight() const {
    HDC dc = GetDC(m_owner);
    const HGDIOBJ old = SelectObject(dc, m_font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(m_owner, dc);
    return metrics.tmHeight;
}

void PortMenu::open(POINT at, std::vector<PortMenuEntry> entries, Choice choice) {
    close();
    m_entries = std::move(entries);
    m_choice = std::move(choice);

    // As wide as the longest entry, as high as the entries (a scroll bar beyond twenty).
    HDC dc = GetDC(m_owner);
    const HGDIOBJ old = SelectObject(dc, m_font);
    int width = 0;
    for (const PortMenuEntry& entry : m_entries) {
        const std::wstring text = toWide(entry.text);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        width = std::max(width, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(m_owner, dc);
    // With a text height of 16 a row is 24 high, or 31 with a separator. measure uses the same
    // sum; if the two differed, the list would not fit its window.
    const int row = textHeight() + 2 * kPadding;
    int height = 0;
    for (std::size_t i = 0; i < m_entries.size() && i < kMaxVisibleEntries; ++i) {
        height += row + (m_entries[i].separatorBefore ? kSeparatorRoom : 0);
    }
    const bool scrolls = m_entries.size() > kMaxVisibleEntries;
    // The extra 32 pixels are what draw uses up: the text starts 28 from the left (mark 20,
    // padding 8) and ends 4 before the right edge.
    width += kMarkWidth + 3 * kPadding + (scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    RECT box{0, 0, width, height};
    AdjustWindowRectEx(&box, WS_POPUP | WS_BORDER, FALSE, WS_EX_TOOLWINDOW);
    const int outerWidth = box.right - box.left;
    const int outerHeight = box.bottom - box.top;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    // The inner max keeps clamp's upper bound from falling below its lower one, which clamp does
    // not allow. On a work area from 0 to 1920, a menu 300 wide asked for at 1800 goes to 1620;
    // one 2000 wide starts at 0.
    const int x =
        std::clamp<int>(at.x, work.left, std::max<int>(work.left, work.right - outerWidth));
    const int y =
        std::clamp<int>(at.y, work.top, std::max<int>(work.top, work.bottom - outerHeight));

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // `this` travels to windowProc in WM_NCCREATE. m_window is still null while the window is
    // being created, so messages sent during that time get the default handling.
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW, kPortMenuClassName, L"", WS_POPUP | WS_BORDER, x,
                               y, outerWidth, outerHeight, m_owner, nullptr, instance, this);
    if (m_window == nullptr) {
        return;
    }
    // m_window has to be set by now, since the list sends its WM_MEASUREITEM there as rows are
    // added. Without LBS_SORT the rows keep the order of m_entries, on which choose, measure and
    // draw depend. LBS_HASSTRINGS makes the list keep its own copy of each text, so the temporary
    // strings below may go.
    m_list = CreateWindowExW(0, L"LISTBOX", nullptr,
                             WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_OWNERDRAWVARIABLE |
                                 LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | (scrolls ? WS_VSCROLL : 0),
                             0, 0, width, height, m_window, nullptr, instance, nullptr);
    SendMessageW(m_list, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    for (const PortMenuEntry& entry : m_entries) {
        SendMessageW(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(entry.text).c_str()));
    }
    // The entry where the button leads now is where the keys start from.
    const auto checked = std::ranges::find(m_entries, true, &PortMenuEntry::checked);
    // With nothing checked the selection starts on row 0, even if that row cannot be chosen.
    SendMessageW(m_list, LB_SETCURSEL, checked != m_entries.end() ? checked - m_entries.begin() : 0,
                 0);
    SetWindowSubclass(m_list, &PortMenu::listProc, kListSubclass,
                      reinterpret_cast<DWORD_PTR>(this));
    ShowWindow(m_window, SW_SHOW);
    SetFocus(m_list);
}

// DestroyWindow sends WM_NCDESTROY before it returns, and that handler sets m_window to null. A
// second call therefore does nothing, and open can create a new window right after.
void PortMenu::close() {
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
}

void PortMenu::choose(int index) {
    // Enter with no selected row arrives as -1 (LB_ERR). An entry without a port is a notice:
    // choosing it leaves the menu open.
    if (index < 0 || index >= static_cast<int>(m_entries.size()) ||
        m_entries[static_cast<std::size_t>(index)].port.empty()) {
        return;
    }
    // Copies, because the choice may open this menu again, which replaces m_entries and m_choice
    // while the function is still running.
    const PortMenuEntry entry = m_entries[static_cast<std::size_t>(index)];
    const Choice choice = m_choice;
    // Closed first: an error box the choice may show is not to stand behind the menu.
    close();
    SetActiveWindow(m_owner);
    if (choice) {
        choice(entry);
    }
}

LRESULT CALLBACK PortMenu::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* menu =
            static_cast<PortMenu*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(menu));
    }
    auto* menu = reinterpret_cast<PortMenu*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (menu == nullptr || menu->m_window != hwnd) {
        // Before CreateWindowExW has returned the handle, and after the menu moved on.
        if (menu != nullptr && message == WM_MEASUREITEM) {
            menu->measure(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            return TRUE;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return menu->handleMessage(message, wParam, lParam);
}

LRESULT PortMenu::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MEASUREITEM:
            measure(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_DRAWITEM:
            draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_ACTIVATE:
            // A click anywhere else closes it, as a menu does.
            if (LOWORD(wParam) == WA_INACTIVE) {
                // Posted, so that the window is not destroyed in the middle of its own activation
                // change.
                PostMessageW(m_window, WM_CLOSE, 0, 0);
            }
            break;
        case WM_CLOSE:
            close();
            return 0;
        case kChoose:
            choose(static_cast<int>(wParam));
            return 0;
        // Also reached when the owner is destroyed and takes the popup along. The handle is saved
        // first, as the default handling still needs it after the member is cleared.
        case WM_NCDESTROY: {
            const HWND window = m_window;
            m_window = nullptr;
            m_list = nullptr;
            return DefWindowProcW(window, message, wParam, lParam);
        }
        default:
            break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

LRESULT CALLBACK PortMenu::listProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR self) {
    auto* menu = reinterpret_cast<PortMenu*>(self);
    switch (message) {
        case WM_MOUSEMOVE: {
            // The entry under the pointer is marked, as in a menu.
            const auto hit = static_cast<DWORD>(SendMessageW(hwnd, LB_ITEMFROMPOINT, 0, lParam));
            // A high word of 0 means the point is inside the list, and the low word is the row.
            // The selection is set only when it changes, which spares a repaint for every small
            // movement.
            if (HIWORD(hit) == 0 && SendMessageW(hwnd, LB_GETCURSEL, 0, 0) != LOWORD(hit)) {
                SendMessageW(hwnd, LB_SETCURSEL, LOWORD(hit), 0);
            }
            break;
        }
        case WM_LBUTTONUP: {
            const auto hit = static_cast<DWORD>(SendMessageW(hwnd, LB_ITEMFROMPOINT, 0, lParam));
            if (HIWORD(hit) == 0) {
                // Chosen once this message is done with: choosing destroys this list.
                PostMessageW(menu->m_window, kChoose, LOWORD(hit), 0);
            }
            break;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RETURN) {
                PostMessageW(menu->m_window, kChoose,
                             static_cast<WPARAM>(SendMessageW(hwnd, LB_GETCURSEL, 0, 0)), 0);
                return 0;
            }
            if (wParam == VK_ESCAPE) {
                PostMessageW(menu->m_window, WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        case WM_GETDLGCODE:
            // Keeps a loop that calls IsDialogMessage from taking Enter, Escape and the arrows
            // before the list sees them.
            return DLGC_WANTALLKEYS;
        case WM_NCDESTROY:
            // A subclass has to be removed before its window is gone; the message still goes on to
            // the list's own procedure below.
            RemoveWindowSubclass(hwnd, &PortMenu::listProc, kListSubclass);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

void PortMenu::measure(MEASUREITEMSTRUCT& item) const {
    const bool separator = item.itemID < m_entries.size() && m_entries[item.itemID].separatorBefore;
    item.itemHeight =
        static_cast<UINT>(textHeight() + 2 * kPadding + (separator ? kSeparatorRoom : 0));
}

void PortMenu::draw(const DRAWITEMSTRUCT& item) const {
    // An empty list can ask for item -1, which is a huge number here and ends at this test.
    if (item.itemID >= m_entries.size()) {
        return;
    }
    const PortMenuEntry& entry = m_entries[item.itemID];
    RECT box = item.rcItem;
    FillRect(item.hDC, &box, GetSysColorBrush(COLOR_MENU));
    if (entry.separatorBefore) {
        // A line one pixel high with three pixels above and below it: 7 / 2 gives 3. Moving
        // box.top afterwards keeps the highlight and the text out of the separator's strip.
        RECT line{box.left + kPadding, box.top + kSeparatorRoom / 2, box.right - kPadding,
                  box.top + kSeparatorRoom / 2 + 1};
        FillRect(item.hDC, &line, GetSysColorBrush(COLOR_GRAYTEXT));
        box.top += kSeparatorRoom;
    }
    const bool choosable = !entry.port.empty();
    // An entry that cannot be chosen stays grey and without highlight even when it is the list's
    // current row.
    const bool selected = (item.itemState & ODS_SELECTED) != 0 && choosable;
    if (selected) {
        FillRect(item.hDC, &box, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(!choosable ? COLOR_GRAYTEXT
                                       : selected ? COLOR_HIGHLIGHTTEXT
                                                  : COLOR_MENUTEXT));
    const HGDIOBJ old = SelectObject(item.hDC, m_font);
    if (entry.checked) {
        RECT mark{box.left, box.top, box.left + kMarkWidth + kPadding, box.bottom};
        DrawTextW(item.hDC, L"\u2713", 1, &mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    RECT text{box.left + kMarkWidth + 2 * kPadding, box.top, box.right - kPadding, box.bottom};
    const std::wstring wide = toWide(entry.text);
    // DT_NOPREFIX draws an & in a device name as it is instead of underlining the next letter.
    DrawTextW(item.hDC, wide.c_str(), static_cast<int>(wide.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, old);
}
