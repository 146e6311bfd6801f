#include "tform1.h"

#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>

#include "bmpfile.h"
#include "plot.h"
#include "sweeprecord.h"
#include "widetext.h"

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT_PTR kFrameTimer = 2;
// Tooltip tools: one per plot column from here, the port buttons by their window.
constexpr UINT_PTR kFirstColumnTool = 1;
constexpr int kTooltipWidth = 400;
constexpr int kClipboardTries = 5;
constexpr DWORD kClipboardRetryMs = 10;
// The bytes of a BMP file before its information header: a CF_DIB is the rest.
constexpr std::size_t kBmpFileHeaderSize = 14;

struct Binding {
    std::string_view name;
    void (FormCore::*handler)();
};

// Each control's click (or change of state) and the handler it runs.
constexpr std::array kBindings = {
    Binding{"Button3", &FormCore::Button3Click},
    Binding{"Button4", &FormCore::Button4Click},
    Binding{"Button1", &FormCore::Button1Click},
    Binding{"Button2", &FormCore::Button2Click},
    Binding{"Button9", &FormCore::Button9Click},
    Binding{"Button10", &FormCore::Button10Click},
    Binding{"Button5", &FormCore::Button5Click},
    Binding{"Button6", &FormCore::Button6Click},
    Binding{"Button7", &FormCore::Button7Click},
    Binding{"Button8", &FormCore::Button8Click},
    Binding{"CheckBox1", &FormCore::CheckBox1Click},
    Binding{"CheckBox2", &FormCore::CheckBox2Click},
    Binding{"CheckBox3", &FormCore::CheckBox3Click},
    Binding{"CheckBox4", &FormCore::CheckBox4Click},
    Binding{"CheckBox5", &FormCore::CheckBox5Click},
    Binding{"CheckBox6", &FormCore::CheckBox6Click},
    Binding{"RadioButton9", &FormCore::RadioButton9Click},
    Binding{"RadioButton10", &FormCore::RadioButton10Click},
    Binding{"RadioButton3", &FormCore::RadioButton3Click},
    Binding{"RadioButton4", &FormCore::RadioButton4Click},
    Binding{"RadioButton5", &FormCore::RadioButton5Click},
    Binding{"RadioButton1", &FormCore::RadioButton1Click},
    Binding{"RadioButton2", &FormCore::RadioButton2Click},
};

// The port buttons by port digit '1'..'7'.
constexpr std::array<std::string_view, 7> kPortButtons = {
    "RadioButton9", "RadioButton10", "RadioButton3", "RadioButton4",
    "RadioButton5", "RadioButton1",  "RadioButton2"};

std::string_view checkBoxName(Option option) {
    switch (option) {
        case Option::SioMonitor:
            return "CheckBox1";
        case Option::Ch1:
            return "CheckBox2";
        case Option::Ch2:
            return "CheckBox3";
        case Option::LineMode:
            return "CheckBox4";
        case Option::SingleSweep:
            return "CheckBox5";
        case Option::AutoSave:
            return "CheckBox6";
    }
    return "CheckBox1";
}

// The canvas's pixels as GDI takes them: 32 bits, rows from the top, no padding.
BITMAPINFO topDownInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A DIB section of that size, its pixels reachable at `bits`.
HBITMAP topDownBitmap(int width, int height, void** bits) {
    const BITMAPINFO info = topDownInfo(width, height);
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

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

}  // namespace

TForm1::TForm1(FormState& state, SerialPort& port, MessagePump& pump, FormContext context)
    : FormCore(state, port, pump, context.dataFolder, context.beep, context.listener),
      m_context(std::move(context)) {
    if (!m_context.errorBox) {
        m_context.errorBox = [this](const std::string& message) {
            MessageBoxW(m_hwnd, toWide(message).c_str(), L"qm74", MB_OK | MB_ICONERROR);
        };
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TForm1::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hbrBackground = brushFor(clSilver);
    windowClass.lpszClassName = kFormClassName;
    RegisterClassExW(&windowClass);

    // The client area is the layout's; the frame is whatever the system's is.
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT outer{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    m_hwnd = CreateWindowExW(0, kFormClassName, toWide(kFormCaption).c_str(), style, kFormLeft,
                             kFormTop, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                             nullptr, instance, this);
    if (m_hwnd == nullptr) {
        throw std::runtime_error("the window cannot be created");
    }
    SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(kFormFontPixelSize, false)),
                 FALSE);
    // A sample draws in bursts of a few strokes: they go to the screen together.
    m_canvas.setChangeListener([this](const PixelRect& changed) {
        m_pendingCanvas = m_pendingCanvas.empty() ? changed : m_pendingCanvas.united(changed);
        startFrameTimer();
    });
    createControls();
    createTooltips();
    DragAcceptFiles(m_hwnd, TRUE);
    m_portMenu = std::make_unique<PortMenu>(m_hwnd, fontFor(kFormFontPixelSize, false));
    // Enabled from creation; its ticks are handled once messages are handled.
    SetTimer(m_hwnd, kTickTimer, kTickPeriod, nullptr);
}

TForm1::~TForm1() {
    m_portMenu.reset();
    if (m_hwnd != nullptr) {
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
    if (m_tooltip != nullptr) {
        DestroyWindow(m_tooltip);
    }
    if (m_thumbnail != nullptr) {
        DeleteObject(m_thumbnail);
    }
    for (const auto& [key, font] : m_fonts) {
        DeleteObject(font);
    }
    for (const auto& [color, brush] : m_brushes) {
        DeleteObject(brush);
    }
}

HFONT TForm1::fontFor(int pixelSize, bool bold) {
    const auto key = std::pair(pixelSize, bold);
    if (const auto it = m_fonts.find(key); it != m_fonts.end()) {
        return it->second;
    }
    const std::u8string_view name = kFormFontName;
    const std::wstring face =
        toWide(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    // A negative height is the character height in pixels.
    HFONT font = CreateFontW(-pixelSize, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    m_fonts.emplace(key, font);
    return font;
}

HBRUSH TForm1::brushFor(TColor color) {
    if (const auto it = m_brushes.find(color); it != m_brushes.end()) {
        return it->second;
    }
    // TColor is laid out as GDI's COLORREF.
    HBRUSH brush = CreateSolidBrush(color);
    m_brushes.emplace(color, brush);
    return brush;
}

void TForm1::createControls() {
    const auto layout = formLayout();
    m_controls.assign(layout.size(), nullptr);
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
        const ClientPlace place = clientPlace(c);
        HWND hwnd = CreateWindowExW(
            exStyle, className, toWide(c.caption).c_str(), style, place.x, place.y, c.width,
            c.height, m_hwnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
            instance, nullptr);
        m_controls[i] = hwnd;
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(c.fontPixelSize, c.bold)),
                     FALSE);
        if (c.kind == ControlKind::Label) {
            // A label sizes itself to its caption, never below its place in the layout.
            const std::wstring caption = toWide(c.caption);
            const int width = std::max(c.width, textWidth(hwnd, caption));
            SetWindowPos(hwnd, nullptr, 0, 0, width, c.height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (c.kind == ControlKind::Memo) {
            // The monitor box keeps its newest lines itself, beyond the default 32 KB.
            SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);
        }
        // Initial states, given before anything is shown so that no handler runs.
        if (c.checked) {
            SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
        }
    }
    fitBoxCaptions();
    m_selectedPort = selectedPortDigit();
    // A long status text runs over the labels to its right and must stay readable whole.
    SetWindowPos(control("Label3"), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The layout was drawn for a narrower font. A check box or port button widens into the
// free room before the next control on its line, so that its caption shows whole.
void TForm1::fitBoxCaptions() {
    const auto layout = formLayout();
    // The box or circle and the gap before the caption.
    const int mark = GetSystemMetrics(SM_CXMENUCHECK) + 12;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const ControlLayout& c = layout[i];
        if (c.kind != ControlKind::CheckBox && c.kind != ControlKind::RadioButton) {
            continue;
        }
        const ControlLayout* group = findControl(c.parent);
        int room = group != nullptr ? group->width - c.x : kClientWidth - clientPlace(c).x;
        for (const ControlLayout& other : layout) {
            const bool sameLine = other.parent == c.parent && other.y < c.y + c.height &&
                                  c.y < other.y + other.height;
            if (sameLine && other.x > c.x) {
                room = std::min(room, other.x - c.x);
            }
        }
        const int wanted = textWidth(m_controls[i], toWide(c.caption)) + mark;
        const int width = std::clamp(wanted, c.width, std::max(room, c.width));
        SetWindowPos(m_controls[i], nullptr, 0, 0, width, c.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TForm1::createTooltips() {
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (m_tooltip == nullptr) {
        return;
    }
    // Several lines for the value under the pointer.
    SendMessageW(m_tooltip, TTM_SETMAXTIPWIDTH, 0, kTooltipWidth);
    // One tool per plot column, so that moving to the next column tells its sample.
    for (int x = kPlotLeft; x <= kPlotRight; ++x) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = m_hwnd;
        tool.uId = kFirstColumnTool + static_cast<UINT_PTR>(x - kPlotLeft);
        tool.rect = RECT{x, kPlotTop, x + 1, kPlotBottom + 1};
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // The port buttons say where they lead, asked anew each time.
    for (const std::string_view name : kPortButtons) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_SUBCLASS | TTF_IDISHWND;
        tool.hwnd = m_hwnd;
        tool.uId = reinterpret_cast<UINT_PTR>(control(name));
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

HWND TForm1::control(std::string_view name) const {
    const int index = controlId(name) - kFirstControlId;
    return index < static_cast<int>(m_controls.size()) ? m_controls[static_cast<std::size_t>(index)]
                                                       : nullptr;
}

const ControlLayout* TForm1::layoutOf(HWND hwnd) const {
    const auto it = std::ranges::find(m_controls, hwnd);
    if (it == m_controls.end()) {
        return nullptr;
    }
    return &formLayout()[static_cast<std::size_t>(std::distance(m_controls.begin(), it))];
}

int TForm1::textWidth(HWND hwnd, const std::wstring& text) const {
    HDC dc = GetDC(hwnd);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return size.cx;
}

void TForm1::show(int showCommand) {
    ShowWindow(m_hwnd, showCommand);
    UpdateWindow(m_hwnd);
}

// ---- messages

LRESULT CALLBACK TForm1::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TForm1*>(create->lpCreateParams);
        form->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return form->handleMessage(message, wParam, lParam);
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SHOWWINDOW:
            // FormShow runs once, before the window is first painted.
            if (wParam != FALSE && !m_shown) {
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
        case WM_TIMER:
            if (wParam == kTickTimer) {
                dispatch(&FormCore::Timer1Timer);
            } else if (wParam == kFrameTimer) {
                KillTimer(m_hwnd, kFrameTimer);
                m_frameTimerActive = false;
                showFrame();
            }
            return 0;
        case WM_COMMAND:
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
        case WM_DROPFILES:
            onDropFiles(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_CONTEXTMENU:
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
                DestroyWindow(m_hwnd);
            }
            return 0;
        case WM_DESTROY:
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

void TForm1::paintCanvas(HDC dc) {
    const PixelImage& image = m_canvas.image();
    const BITMAPINFO info = topDownInfo(image.width, image.height);
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height),
                      0, 0, 0, static_cast<UINT>(image.height), image.pixels.data(), &info,
                      DIB_RGB_COLORS);
    // A window made larger than the canvas shows its background beyond it.
    RECT client;
    GetClientRect(m_hwnd, &client);
    const HBRUSH background = brushFor(clSilver);
    if (client.right > image.width) {
        const RECT right{image.width, 0, client.right, client.bottom};
        FillRect(dc, &right, background);
    }
    if (client.bottom > image.height) {
        const RECT below{0, image.height, std::min<LONG>(client.right, image.width), client.bottom};
        FillRect(dc, &below, background);
    }
}

LRESULT TForm1::controlColors(HDC dc, HWND hwnd) {
    const ControlLayout* c = layoutOf(hwnd);
    if (c == nullptr) {
        return reinterpret_cast<LRESULT>(brushFor(clSilver));
    }
    // Boxes one types into, or reads from, are white; everything else stands on the
    // window's silver unless the layout says otherwise.
    const bool box = c->kind == ControlKind::Edit || c->kind == ControlKind::Memo;
    const TColor background = c->background.value_or(box ? clWhite : clSilver);
    SetTextColor(dc, c->textColor.value_or(clBlack));
    SetBkColor(dc, background);
    SetBkMode(dc, OPAQUE);
    return reinterpret_cast<LRESULT>(brushFor(background));
}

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
    const auto binding = std::ranges::find(kBindings, c.name, &Binding::name);
    if (binding == kBindings.end()) {
        return;
    }
    if (c.kind == ControlKind::RadioButton) {
        // A port button's handler runs only when it becomes selected.
        const char now = selectedPortDigit();
        if (!isChecked(m_controls[static_cast<std::size_t>(index)]) || now == m_selectedPort) {
            return;
        }
        m_selectedPort = now;
    }
    dispatch(binding->handler);
}

void TForm1::onTooltipText(NMTTDISPINFOW& info) {
    m_tipText.clear();
    if ((info.uFlags & TTF_IDISHWND) != 0) {
        const auto button = reinterpret_cast<HWND>(info.hdr.idFrom);
        for (std::size_t i = 0; i < kPortButtons.size(); ++i) {
            if (control(kPortButtons[i]) == button && m_context.ports != nullptr) {
                // Said when asked, so that it tells where the port leads now.
                const int number = static_cast<int>(i) + 1;
                m_tipText = toWide(portButtonTip(number, buttonTarget(m_context.dataFolder, number),
                                                 m_context.ports->ports()));
            }
        }
    } else {
        // The value under the pointer, for a plot column that holds a sample of the sweep.
        // A tooltip is a window of its own, so no picture of this window ever contains it.
        const std::uint64_t column = info.hdr.idFrom - kFirstColumnTool;
        if (const SampleRow* row = rowAtColumn(column)) {
            m_tipText = toWide(readoutText(*row));
        }
    }
    info.lpszText = m_tipText.data();
}

// ---- frames and the status line

void TForm1::startFrameTimer() {
    if (!m_frameTimerActive && m_hwnd != nullptr) {
        m_frameTimerActive = true;
        SetTimer(m_hwnd, kFrameTimer, kFramePeriod, nullptr);
    }
}

void TForm1::showFrame() {
    const bool changed = m_pendingStatus.has_value() || !m_pendingCanvas.empty();
    commitStatus();
    if (!m_pendingCanvas.empty()) {
        const RECT box{m_pendingCanvas.left, m_pendingCanvas.top, m_pendingCanvas.right + 1,
                       m_pendingCanvas.bottom + 1};
        InvalidateRect(m_hwnd, &box, FALSE);
        m_pendingCanvas = PixelRect{};
    }
    // Changes that follow wait for the next frame; a quiet frame ends the run.
    if (changed) {
        startFrameTimer();
    }
}

void TForm1::commitStatus() {
    if (!m_pendingStatus) {
        return;
    }
    const std::wstring caption = *std::exchange(m_pendingStatus, std::nullopt);
    HWND label = control("Label3");
    std::wstring current(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
    current.resize(static_cast<std::size_t>(
        GetWindowTextW(label, current.data(), static_cast<int>(current.size()))));
    if (caption == current) {
        return;
    }
    SetWindowTextW(label, caption.c_str());
    // The white strip is exactly as wide as the text.
    RECT box;
    GetWindowRect(label, &box);
    SetWindowPos(label, nullptr, 0, 0, textWidth(label, caption), box.bottom - box.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::SetStatus(const std::string& text) {
    m_pendingStatus = toWide(text);
    // A change after a quiet frame shows at once, and one on a hidden window too (there is
    // no frame to wait for); the changes that follow it wait for the next frame.
    const bool visible = IsWindowVisible(m_hwnd) != FALSE;
    if (visible && m_frameTimerActive) {
        return;
    }
    commitStatus();
    if (visible) {
        startFrameTimer();
    }
}

void TForm1::showClock(const std::string& text) {
    // Ten ticks a second, one new text: the clock is repainted only when it changes.
    HWND clock = control("Edit1");
    const std::wstring wide = toWide(text);
    std::array<wchar_t, 32> current{};
    GetWindowTextW(clock, current.data(), static_cast<int>(current.size()));
    if (wide != current.data()) {
        SetWindowTextW(clock, wide.c_str());
    }
}

// ---- controls

bool TForm1::isChecked(HWND button) const {
    return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TForm1::IsChecked(Option option) const { return isChecked(control(checkBoxName(option))); }

HWND TForm1::portButtonForDigit(char digit) const {
    if (digit < '1' || digit > '7') {
        return nullptr;
    }
    return control(kPortButtons[static_cast<std::size_t>(digit - '1')]);
}

char TForm1::digitOfPortButton(HWND button) const {
    for (char digit = '1'; digit <= '7'; ++digit) {
        if (button != nullptr && portButtonForDigit(digit) == button) {
            return digit;
        }
    }
    return 0;
}

// ---- the port menu

void TForm1::showPortMenu(char digit, POINT at) {
    HWND button = portButtonForDigit(digit);
    if (at.x == -1 && at.y == -1) {
        // Shift+F10 or the menu key: below the button.
        RECT box;
        GetWindowRect(button, &box);
        at = POINT{box.left, box.bottom};
    }
    const int number = digit - '0';
    const std::vector<SystemPort> ports =
        m_context.ports != nullptr ? m_context.ports->ports() : std::vector<SystemPort>{};
    m_portMenu->open(at, portMenuEntries(number, buttonTarget(m_context.dataFolder, number), ports),
                     [this, digit](const PortMenuEntry& entry) {
                         dispatchCall([this, digit, entry] { choosePortEntry(digit, entry); });
                     });
}

void TForm1::choosePortEntry(char digit, const PortMenuEntry& entry) {
    if (entry.checked) {
        choosePortButton(digit, false);
        return;
    }
    const PortMapChange change = mapButton(m_context.dataFolder, digit - '0', entry.port);
    if (!change.done) {
        showError(change.message);
        return;
    }
    choosePortButton(digit, true);
}

void TForm1::choosePortButton(char digit, bool leadChanged) {
    if (!isChecked(portButtonForDigit(digit))) {
        selectPortButton(digit);
    } else if (leadChanged) {
        const auto binding = std::ranges::find(
            kBindings, kPortButtons[static_cast<std::size_t>(digit - '1')], &Binding::name);
        dispatch(binding->handler);
    }
}

char TForm1::selectedPortDigit() const {
    for (char digit = '1'; digit < '7'; ++digit) {
        if (isChecked(portButtonForDigit(digit))) {
            return digit;
        }
    }
    return '7';
}

void TForm1::setButtonState(std::string_view name, bool checked) {
    HWND button = control(name);
    if (isChecked(button) == checked) {
        return;
    }
    SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    // Setting a state from code sends no click: the handler is run here, once.
    const auto binding = std::ranges::find(kBindings, name, &Binding::name);
    dispatch(binding->handler);
}

void TForm1::selectPortButton(char digit) {
    HWND selected = portButtonForDigit(digit);
    if (selected == nullptr || isChecked(selected)) {
        return;
    }
    for (const std::string_view name : kPortButtons) {
        if (control(name) != selected) {
            SendMessageW(control(name), BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
    m_selectedPort = digit;
    setButtonState(kPortButtons[static_cast<std::size_t>(digit - '1')], true);
}

void TForm1::setOptionBox(Option option, bool checked) {
    setButtonState(checkBoxName(option), checked);
}

void TForm1::showSamplingTime(std::uint16_t value) {
    SetWindowTextW(control("Edit2"), std::to_wstring(value).c_str());
}

std::string TForm1::filePrefix() const {
    HWND prefix = control("Edit3");
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(prefix)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(prefix, text.data(), static_cast<int>(text.size()))));
    return fromWide(text);
}

void TForm1::AddMonitorLine(const std::string& line) {
    HWND memo = control("Memo1");
    const int length = GetWindowTextLengthW(memo);
    // An empty box is one empty line: the first line goes into it.
    const std::wstring text = (length == 0 ? L"" : L"\r\n") + toWide(line);
    SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    // A monitor left on overnight must not take the memory: the newest lines are kept.
    const auto lines = static_cast<int>(SendMessageW(memo, EM_GETLINECOUNT, 0, 0));
    if (lines > kMonitorLines) {
        const auto firstKept = SendMessageW(memo, EM_LINEINDEX, lines - kMonitorLines, 0);
        SendMessageW(memo, EM_SETSEL, 0, firstKept);
        SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        const int end = GetWindowTextLengthW(memo);
        SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(end), end);
    }
    SendMessageW(memo, EM_SCROLLCARET, 0, 0);
}

void TForm1::leaveLoops(int status) {
    // Every loop, the measurement's waits inside them included, returns to the main one,
    // which then ends with the status.
    PostQuitMessage(status);
}

void TForm1::closeLater() { PostMessageW(m_hwnd, WM_CLOSE, 0, 0); }

void TForm1::showError(const std::string& message) { m_context.errorBox(message); }

std::optional<TColor> TForm1::askColor(TColor start) {
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = m_hwnd;
    choose.rgbResult = start;
    choose.lpCustColors = m_customColors;
    choose.Flags = CC_RGBINIT;
    if (!ChooseColorW(&choose)) {
        return std::nullopt;
    }
    return static_cast<TColor>(choose.rgbResult & 0xFFFFFF);
}

// ---- screen capture

// A picture shows the window as it is now, changes still waiting for the frame included:
// the status text goes into its label and every pending change is painted first.
PixelImage TForm1::pictureOfWindow() {
    commitStatus();
    if (!m_pendingCanvas.empty()) {
        const RECT box{m_pendingCanvas.left, m_pendingCanvas.top, m_pendingCanvas.right + 1,
                       m_pendingCanvas.bottom + 1};
        InvalidateRect(m_hwnd, &box, FALSE);
        m_pendingCanvas = PixelRect{};
    }
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);

    PixelImage picture(kClientWidth, kClientHeight, clSilver);
    void* bits = nullptr;
    HBITMAP bitmap = topDownBitmap(kClientWidth, kClientHeight, &bits);
    if (bitmap == nullptr) {
        throw std::runtime_error("no memory for a picture of the window");
    }
    HDC memory = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    HDC window = GetDC(m_hwnd);
    BitBlt(memory, 0, 0, kClientWidth, kClientHeight, window, 0, 0, SRCCOPY);
    ReleaseDC(m_hwnd, window);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::transform(pixels, pixels + picture.pixels.size(), picture.pixels.begin(),
                   [](std::uint32_t p) { return p | 0xFF000000u; });
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return picture;
}

void TForm1::putOnClipboard(const PixelImage& picture) {
    // A CF_DIB is a BMP file without its file header.
    const std::vector<std::uint8_t> bmp = encodeBmp(picture);
    const std::size_t size = bmp.size() - kBmpFileHeaderSize;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr) {
        return;
    }
    std::memcpy(GlobalLock(memory), bmp.data() + kBmpFileHeaderSize, size);
    GlobalUnlock(memory);
    // Another program may hold the clipboard for a moment.
    bool open = false;
    for (int i = 0; i < kClipboardTries && !open; ++i) {
        open = OpenClipboard(m_hwnd) != FALSE;
        if (!open) {
            Sleep(kClipboardRetryMs);
        }
    }
    if (!open) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    if (SetClipboardData(CF_DIB, memory) == nullptr) {
        GlobalFree(memory);
    }
    CloseClipboard();
}

void TForm1::showThumbnail(const PixelImage& picture) {
    // The picture at its own size from its top-left corner, clipped to the control.
    HWND image = control("Image1");
    const ControlLayout& place = *findControl("Image1");
    const int width = std::min(place.width, picture.width);
    const int height = std::min(place.height, picture.height);
    void* bits = nullptr;
    HBITMAP bitmap = topDownBitmap(width, height, &bits);
    if (bitmap == nullptr) {
        return;
    }
    auto* target = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y) {
        std::copy_n(picture.row(y), width, target + static_cast<std::ptrdiff_t>(y) * width);
    }
    const LONG_PTR style = GetWindowLongPtrW(image, GWL_STYLE);
    if ((style & SS_TYPEMASK) != SS_BITMAP) {
        SetWindowLongPtrW(image, GWL_STYLE,
                          (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_BITMAP);
    }
    const auto old = reinterpret_cast<HBITMAP>(
        SendMessageW(image, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    if (old != nullptr && old != bitmap) {
        DeleteObject(old);
    }
    m_thumbnail = bitmap;
}
