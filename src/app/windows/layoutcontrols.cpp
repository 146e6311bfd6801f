#include "layoutcontrols.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "controlids.h"
#include "fontchoice.h"
#include "formcore.h"
#include "formlayout.h"
#include "plot.h"
#include "widetext.h"

namespace {

// The gap between a check box's mark and its caption, in layout pixels.
constexpr int kCaptionGap = 12;

// The window class of each kind of control, and its style beyond WS_CHILD | WS_VISIBLE.
std::pair<const wchar_t*, DWORD> classAndStyle(const ControlLayout& control) {
    switch (control.kind) {
        case ControlKind::Label:
            return {L"STATIC", SS_LEFT | SS_NOPREFIX};
        case ControlKind::Edit:
            return {L"EDIT", ES_LEFT | ES_AUTOHSCROLL | (control.readOnly ? ES_READONLY : 0)};
        case ControlKind::Memo:
            // No wrapping: a line of the box is one monitor line, which keeps counting exact.
            return {L"EDIT", ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                                 ES_WANTRETURN | WS_VSCROLL};
        case ControlKind::Image:
            // Empty, it shows the window's background; it turns into a picture with the
            // first thumbnail.
            return {L"STATIC", SS_LEFT};
        case ControlKind::GroupBox:
            return {L"BUTTON", BS_GROUPBOX};
        case ControlKind::Button:
            return {L"BUTTON", BS_PUSHBUTTON};
        case ControlKind::CheckBox:
            return {L"BUTTON", BS_AUTOCHECKBOX};
        case ControlKind::RadioButton:
            return {L"BUTTON", BS_AUTORADIOBUTTON};
    }
    return {L"STATIC", 0};
}

// The Tab key's order: the window's controls by their order, a group box's own controls
// right after it by theirs. Controls the Tab key skips come last.
std::vector<std::size_t> creationOrder() {
    const auto layout = formLayout();
    const auto key = [&layout](std::size_t i) {
        const ControlLayout& c = layout[i];
        const ControlLayout* group = c.parent.empty() ? nullptr : findControl(c.parent);
        const int outer = group != nullptr ? group->tabOrder.value_or(0) : c.tabOrder.value_or(0);
        const int inner = group != nullptr ? c.tabOrder.value_or(0) + 1 : 0;
        return std::tuple(!c.tabOrder.has_value(), outer, inner, i);
    };
    std::vector<std::size_t> order(layout.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::ranges::sort(order, [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

// A check box or port button widens into the free room before the next control on its
// line, so that its caption shows whole in whatever font the window has.
int boxWidth(const ControlLayout& c, HWND hwnd, const LayoutScale& scale) {
    const auto layout = formLayout();
    const ControlLayout* group = findControl(c.parent);
    int room = group != nullptr ? group->width - c.x : FormCore::kClientWidth - clientPlace(c).x;
    for (const ControlLayout& other : layout) {
        const bool sameLine =
            other.parent == c.parent && other.y < c.y + c.height && c.y < other.y + other.height;
        if (sameLine && other.x > c.x) {
            room = std::min(room, other.x - c.x);
        }
    }
    const int x = clientPlace(c).x;
    const int mark = systemMetric(SM_CXMENUCHECK, scale.dpi) + scale.toDisplay(kCaptionGap);
    const int wanted = controlTextWidth(hwnd, toWide(c.caption)) + mark;
    const int described = scale.span(x, c.width);
    return std::clamp(wanted, described, std::max(scale.span(x, room), described));
}

}  // namespace

std::vector<HWND> createLayoutControls(HWND parent) {
    const auto layout = formLayout();
    std::vector<HWND> controls(layout.size(), nullptr);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    bool inPortGroup = false;
    for (const std::size_t i : creationOrder()) {
        const ControlLayout& c = layout[i];
        auto [className, style] = classAndStyle(c);
        style |= WS_CHILD | WS_VISIBLE;
        if (c.tabOrder) {
            style |= WS_TABSTOP;
        }
        // The port buttons are one group from the first of them to the next control
        // outside their box; the check box among them takes part only in Tab's order.
        const bool portControl = c.parent == "GroupBox5";
        if (!portControl || !inPortGroup) {
            style |= WS_GROUP;
        }
        inPortGroup = portControl;
        DWORD exStyle = 0;
        if (c.kind == ControlKind::Edit || c.kind == ControlKind::Memo) {
            exStyle |= WS_EX_CLIENTEDGE;
        }
        if (c.kind == ControlKind::GroupBox) {
            // Painted over the window's own background, which the window paints below it.
            exStyle |= WS_EX_TRANSPARENT;
        }
        HWND hwnd = CreateWindowExW(
            exStyle, className, toWide(c.caption).c_str(), style, 0, 0, 0, 0, parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
            instance, nullptr);
        controls[i] = hwnd;
        if (c.kind == ControlKind::Memo) {
            // The monitor box keeps its newest lines itself, beyond the default 32 KB.
            SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);
        }
        // Initial states, given before anything is shown so that no handler runs.
        if (c.checked) {
            SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
        }
    }
    return controls;
}

void placeLayoutControls(const std::vector<HWND>& controls, const LayoutScale& scale,
                         const FontSource& fonts) {
    const auto layout = formLayout();
    const PlotBox plot{scale.toDisplay(kPlotLeft), scale.toDisplay(kPlotTop),
                       scale.toDisplay(kPlotRight + 1) - 1, scale.toDisplay(kPlotBottom + 1) - 1};
    for (std::size_t i = 0; i < layout.size() && i < controls.size(); ++i) {
        const ControlLayout& c = layout[i];
        HWND hwnd = controls[i];
        const ClientPlace place = clientPlace(c);
        const int x = scale.toDisplay(place.x);
        const int y = scale.toDisplay(place.y);
        int width = scale.span(place.x, c.width);
        const int height = scale.span(place.y, c.height);
        SendMessageW(hwnd, WM_SETFONT,
                     reinterpret_cast<WPARAM>(fonts(scale.fontSize(c.fontPixelSize), c.bold)),
                     FALSE);
        if (c.kind == ControlKind::Label) {
            width = labelWidth(LabelBox{x, y, width, height},
                               controlTextWidth(hwnd, controlText(hwnd)), plot);
        } else if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton) {
            width = boxWidth(c, hwnd, scale);
        }
        SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

int controlTextWidth(HWND hwnd, const std::wstring& text) {
    HDC dc = GetDC(hwnd);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return size.cx;
}

std::wstring controlText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}
