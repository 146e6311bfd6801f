#include "tform1.h"

#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bmpfile.h"
#include "console.h"
#include "plot.h"
#include "sweeprecord.h"
#include "unitline.h"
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
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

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

int CALLBACK noteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// Whether a font family of that name is installed.
bool fontInstalled(const std::wstring& face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    HDC screen = GetDC(nullptr);
    bool found = false;
    EnumFontFamiliesExW(screen, &wanted, &noteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The font the system shows its messages in.
std::wstring systemFontFace() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return metrics.lfMessageFont.lfFaceName;
    }
    return L"MS Shell Dlg 2";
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

    // The client area is the layout's at the display's scale, known once the window is
    // there; the frame is whatever the system's is.
    m_hwnd =
        CreateWindowExW(0, kFormClassName, toWide(kFormCaption).c_str(), kFormStyle, kFormLeft,
                        kFormTop, kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
    if (m_hwnd == nullptr) {
        throw std::runtime_error("the window cannot be created");
    }
    m_scale.dpi = windowDpi(m_hwnd);
    RECT outer{0, 0, m_scale.toDisplay(kClientWidth), m_scale.toDisplay(kClientHeight)};
    adjustWindowRect(outer, kFormStyle, 0, m_scale.dpi);
    SetWindowPos(m_hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    collectCanvasChanges();
    m_controls = createLayoutControls(m_hwnd);
    m_shownThumbnail.emplace(control("Image1"));
    applyScale();
    // A long status text runs over the labels to its right and must stay readable whole.
    SetWindowPos(control("Label3"), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    portSelectionChanged(selectedPortDigit());
    m_picture = std::make_unique<PictureWindow>(
        [this](HDC dc, HWND hwnd) { return controlColors(dc, hwnd); },
        [this](int pixelSize, bool bold) { return fontFor(pixelSize, bold); });
    createTooltips();
    DragAcceptFiles(m_hwnd, TRUE);
    m_portMenu =
        std::make_unique<PortMenu>(m_hwnd, fontFor(m_scale.fontSize(kFormFontPixelSize), false));
    // Enabled from creation; its ticks are handled once messages are handled.
    SetTimer(m_hwnd, kTickTimer, kTickPeriod, nullptr);
}

TForm1::~TForm1() {
    m_portMenu.reset();
    m_picture.reset();
    m_shownThumbnail->clear();
    if (m_hwnd != nullptr) {
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
    if (m_tooltip != nullptr) {
        DestroyWindow(m_tooltip);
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
    if (m_face.face.empty()) {
        m_face = chooseFontFace(fontInstalled, systemFontFace());
    }
    // A negative height is the character height in pixels.
    HFONT font = CreateFontW(-pixelSize, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             m_face.preferred ? SHIFTJIS_CHARSET : DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, m_face.face.c_str());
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

void TForm1::applyScale() {
    placeLayoutControls(m_controls, m_scale,
                        [this](int pixelSize, bool bold) { return fontFor(pixelSize, bold); });
    SendMessageW(m_hwnd, WM_SETFONT,
                 reinterpret_cast<WPARAM>(fontFor(m_scale.fontSize(kFormFontPixelSize), false)),
                 FALSE);
    if (m_picture != nullptr && m_picture->thumbnail() != nullptr) {
        showShownThumbnail();
    }
}

void TForm1::createTooltips() {
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (m_tooltip == nullptr) {
        writeError(
            "qm74: no tooltips: neither the value under the pointer nor where a port "
            "button leads will show\n");
        return;
    }
    // Several lines for the value under the pointer.
    SendMessageW(m_tooltip, TTM_SETMAXTIPWIDTH, 0, m_scale.toDisplay(kTooltipWidth));
    // One tool per plot column, so that moving to the next column tells its sample. A
    // control that refuses a tool says nothing, so each registration is checked.
    int refused = 0;
    for (int x = kPlotLeft; x <= kPlotRight; ++x) {
        TTTOOLINFOW tool = columnTool(x);
        refused +=
            SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != 0 ? 0 : 1;
    }
    if (refused > 0) {
        writeError("qm74: the value under the pointer will not show over " +
                   std::to_string(refused) + " columns of the plot: their tooltips were refused\n");
    }
    // The port buttons say where they lead, asked anew each time.
    for (std::size_t i = 0; i < kPortButtonNames.size(); ++i) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_SUBCLASS | TTF_IDISHWND;
        tool.hwnd = m_hwnd;
        tool.uId = reinterpret_cast<UINT_PTR>(control(kPortButtonNames[i]));
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        if (SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) == 0) {
            writeError("qm74: the " + portName(static_cast<int>(i) + 1) +
                       " button will not say where it leads: its tooltip was refused\n");
        }
    }
}

TTTOOLINFOW TForm1::columnTool(int x) const {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = m_hwnd;
    tool.uId = kFirstColumnTool + static_cast<UINT_PTR>(x - kPlotLeft);
    // The display pixels of that layout column: each pixel belongs to exactly one column.
    tool.rect = RECT{m_scale.toDisplay(x), m_scale.toDisplay(kPlotTop), m_scale.toDisplay(x + 1),
                     m_scale.toDisplay(kPlotBottom + 1)};
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    return tool;
}

HWND TForm1::control(std::string_view name) const {
    const int index = controlId(name) - kFirstControlId;
    return index < static_cast<int>(m_controls.size()) ? m_controls[static_cast<std::size_t>(index)]
                                                       : nullptr;
}

const ControlLayout* TForm1::layoutOf(HWND hwnd) const {
    // By its id: the picture's copy of a control is known as the control itself.
    const auto layout = formLayout();
    const int index = GetDlgCtrlID(hwnd) - kFirstControlId;
    if (hwnd == nullptr || index < 0 || index >= static_cast<int>(layout.size())) {
        return nullptr;
    }
    return &layout[static_cast<std::size_t>(index)];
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
        case WM_DPICHANGED:
            onDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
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

void TForm1::paintCanvas(HDC dc) {
    const PixelImage& image = m_canvas.image();
    const BITMAPINFO info = topDownInfo(image.width, image.height);
    const int width = m_scale.toDisplay(image.width);
    const int height = m_scale.toDisplay(image.height);
    if (m_scale.dpi == kLayoutDpi) {
        SetDIBitsToDevice(
            dc, 0, 0, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height), 0, 0, 0,
            static_cast<UINT>(image.height), image.pixels.data(), &info, DIB_RGB_COLORS);
    } else {
        // Each pixel of the canvas a block of display pixels, never a blend of neighbours.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, 0, 0, width, height, 0, 0, image.width, image.height, image.pixels.data(),
                      &info, DIB_RGB_COLORS, SRCCOPY);
    }
    // A window made larger than the canvas shows its background beyond it.
    RECT client;
    GetClientRect(m_hwnd, &client);
    const HBRUSH background = brushFor(clSilver);
    if (client.right > width) {
        const RECT right{width, 0, client.right, client.bottom};
        FillRect(dc, &right, background);
    }
    if (client.bottom > height) {
        const RECT below{0, height, std::min<LONG>(client.right, width), client.bottom};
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
        if (!isChecked(m_controls[static_cast<std::size_t>(index)]) ||
            !portSelectionChanged(selectedPortDigit())) {
            return;
        }
    }
    dispatch(binding->handler);
}

void TForm1::onTooltipText(NMTTDISPINFOW& info) {
    m_tipText.clear();
    if ((info.uFlags & TTF_IDISHWND) != 0) {
        const auto button = reinterpret_cast<HWND>(info.hdr.idFrom);
        for (std::size_t i = 0; i < kPortButtonNames.size(); ++i) {
            if (control(kPortButtonNames[i]) == button && m_context.ports != nullptr) {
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

bool TForm1::isShowing() const { return IsWindowVisible(m_hwnd) != FALSE; }

bool TForm1::frameTimerRunning() const { return m_frameTimerActive; }

void TForm1::repaintCanvas(const PixelRect& area) { invalidateCanvas(area); }

void TForm1::putStatusText(const std::string& text) {
    const std::wstring caption = toWide(text);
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
    SetWindowPos(label, nullptr, 0, 0, controlTextWidth(label, caption), box.bottom - box.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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

bool TForm1::IsChecked(Option option) const { return isChecked(control(optionBoxName(option))); }

HWND TForm1::portButtonForDigit(char digit) const {
    const std::string_view name = portButtonName(digit);
    return name.empty() ? nullptr : control(name);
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
        const auto binding = std::ranges::find(kBindings, portButtonName(digit), &Binding::name);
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
    for (const std::string_view name : kPortButtonNames) {
        if (control(name) != selected) {
            SendMessageW(control(name), BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
    portSelectionChanged(digit);
    setButtonState(portButtonName(digit), true);
}

void TForm1::setOptionBox(Option option, bool checked) {
    setButtonState(optionBoxName(option), checked);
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

// ---- pictures

void TForm1::invalidateCanvas(const PixelRect& changed) {
    // Every display pixel of the changed canvas pixels.
    const RECT box{m_scale.toDisplay(changed.left), m_scale.toDisplay(changed.top),
                   m_scale.toDisplay(changed.right + 1), m_scale.toDisplay(changed.bottom + 1)};
    InvalidateRect(m_hwnd, &box, FALSE);
}

// A picture shows the window as it is now, changes still waiting for the frame included,
// drawn by the program itself at the layout's own size: the same at every display scale
// and whatever the screen shows.
PixelImage TForm1::pictureOfWindow() {
    commitStatus();
    m_picture->follow(m_controls);
    return m_picture->compose(m_canvas.image());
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
    m_picture->setThumbnail(bitmap);
    showShownThumbnail();
}

void TForm1::showShownThumbnail() {
    // On the screen at the display's scale, each of its pixels a block as the plot's are.
    const HBITMAP thumbnail = m_picture->thumbnail();
    BITMAP source{};
    GetObjectW(thumbnail, sizeof source, &source);
    const int width = m_scale.toDisplay(source.bmWidth);
    const int height = m_scale.toDisplay(source.bmHeight);
    void* bits = nullptr;
    HBITMAP bitmap = topDownBitmap(width, height, &bits);
    if (bitmap == nullptr) {
        return;
    }
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    const HGDIOBJ oldFrom = SelectObject(from, thumbnail);
    const HGDIOBJ oldTo = SelectObject(to, bitmap);
    SetStretchBltMode(to, COLORONCOLOR);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, source.bmWidth, source.bmHeight, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    m_shownThumbnail->show(bitmap);
}

void TForm1::onDpiChanged(unsigned dpi, const RECT& suggested) {
    // Moved to a display of another scale: everything drawn anew at its resolution.
    m_scale.dpi = dpi;
    SetWindowPos(m_hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    applyScale();
    // The status strip keeps to its text's width.
    HWND status = control("Label3");
    RECT box;
    GetWindowRect(status, &box);
    SetWindowPos(status, nullptr, 0, 0, controlTextWidth(status, controlText(status)),
                 box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The port menu takes the new font from its next opening (one open now keeps its own).
    if (!m_portMenu->isOpen()) {
        m_portMenu = std::make_unique<PortMenu>(
            m_hwnd, fontFor(m_scale.fontSize(kFormFontPixelSize), false));
    }
    if (m_tooltip != nullptr) {
        SendMessageW(m_tooltip, TTM_SETMAXTIPWIDTH, 0, m_scale.toDisplay(kTooltipWidth));
        for (int x = kPlotLeft; x <= kPlotRight; ++x) {
            TTTOOLINFOW tool = columnTool(x);
            SendMessageW(m_tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
    InvalidateRect(m_hwnd, nullptr, TRUE);
}
