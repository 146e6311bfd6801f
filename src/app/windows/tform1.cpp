// The window: its making, its controls' states and texts, the port buttons and their menu.
// The rest lives beside it: the messages (tform1messages.cpp), fonts and brushes
// (tform1fonts.cpp), the tooltips (tform1tips.cpp), the pictures and the thumbnail
// (tform1pictures.cpp), the clipboard (tform1clipboard.cpp), the display's scale
// (tform1scale.cpp) and a file on the plot (tform1view.cpp).
#include "tform1.h"

#include <commdlg.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "widetext.h"

namespace {

// WS_CLIPCHILDREN keeps the form's own painting out of the controls' areas, so that repainting the
// plot does not draw over them.
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// Ties a control's layout name to a member function of FormCore. The same entry serves a user's
// click and a state set from code, as both look it up through handlerOf.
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

}  // namespace

TForm1::Handler TForm1::handlerOf(std::string_view name) {
    const auto binding = std::ranges::find(kBindings, name, &Binding::name);
    return binding == kBindings.end() ? nullptr : binding->handler;
}

// The base class is initialized before m_context, so it still reads the fields of `context` before
// std::move empties them. The steps of the body build on each other: the window gives the dpi, the
// controls need the window, and the thumbnail, scaling and port selection need the controls.
TForm1::TForm1(FormState& state, SerialPort& port, MessagePump& pump, FormContext context)
    : FormCore(state, port, pump, context.dataFolder, context.beep, context.listener),
      m_context(std::move(context)) {
    // From here on errorBox can be called without a test. The lambda reads m_hwnd when it runs, so
    // it may be set before the window exists.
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
    // The window is created with the layout's unscaled size as a placeholder. With its dpi known,
    // the wanted client rectangle is grown by the frame; its left and top may turn negative, hence
    // the size as right minus left and bottom minus top.
    m_scale.dpi = windowDpi(m_hwnd);
    RECT outer{0, 0, m_scale.toDisplay(kClientWidth), m_scale.toDisplay(kClientHeight)};
    adjustWindowRect(outer, kFormStyle, 0, m_scale.dpi);
    SetWindowPos(m_hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    collectCanvasChanges();
    m_controls = createLayoutControls(m_hwnd);
    // Must follow createLayoutControls, since control() finds windows in m_controls, and precede
    // applyScale, which also places the thumbnail.
    m_shownThumbnail.emplace(control("Image1"));
    applyScale();
    // A long status text runs over the labels to its right and must stay readable whole.
    SetWindowPos(control("Label3"), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    portSelectionChanged(selectedPortDigit());
    // The picture window borrows this form's colours and fonts through callbacks that hold `this`,
    // so it must not outlive the form; the destructor resets it early.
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

// The order matters. The menu and the picture window go first, as they use the form's fonts; the
// thumbnail leaves its control while that still exists. Clearing GWLP_USERDATA cuts the window's
// link to this object before DestroyWindow sends its last messages. Fonts and brushes go last,
// when no control uses them any more.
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

// A control's id less kFirstControlId is its position in m_controls, so that vector must keep the
// layout's order. A position past its end gives null.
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

// UpdateWindow has the first paint done at once instead of when the message loop next runs idle.
void TForm1::show(int showCommand) {
    ShowWindow(m_hwnd, showCommand);
    UpdateWindow(m_hwnd);
}

// ---- frames and the status line

void TForm1::startFrameTimer() {
    // The flag keeps a running timer alone: SetTimer with the same id would start its period anew,
    // and frequent changes could put the frame off again and again.
    if (!m_frameTimerActive && m_hwnd != nullptr) {
        m_frameTimerActive = true;
        SetTimer(m_hwnd, kFrameTimer, kFramePeriod, nullptr);
    }
}

// Tells of the window's visible state, which stays true while it is minimized or covered.
bool TForm1::isShowing() const { return IsWindowVisible(m_hwnd) != FALSE; }

bool TForm1::frameTimerRunning() const { return m_frameTimerActive; }

void TForm1::repaintCanvas(const PixelRect& area) { invalidateCanvas(area); }

void TForm1::putStatusText(const std::string& text) {
    const std::wstring caption = toWide(text);
    HWND label = control("Label3");
    // One character more than the length makes room for the terminating null; the text is then cut
    // to the count really copied. For "OK" the buffer holds 3 characters and is resized to 2, so
    // that the comparison below sees no trailing null.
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
    // Holds up to 31 characters and the null; the array starts zeroed, so it reads as an empty
    // text when nothing is copied.
    std::array<wchar_t, 32> current{};
    GetWindowTextW(clock, current.data(), static_cast<int>(current.size()));
    if (wide != current.data()) {
        SetWindowTextW(clock, wide.c_str());
    }
}

// ---- controls

bool TForm1::isChecked(HWND button) const {
    // Only BST_CHECKED counts. A null handle gives false, because SendMessageW then returns 0.
    return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TForm1::IsChecked(Option option) const { return isChecked(control(optionBoxName(option))); }

HWND TForm1::portButtonForDigit(char digit) const {
    const std::string_view name = portButtonName(digit);
    return name.empty() ? nullptr : control(name);
}

// The null test matters because portButtonForDigit may itself answer null, which would otherwise
// match a null `button`.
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
    // The ports and the button's target are asked for anew at each opening, so the menu shows the
    // state of that moment. Without a port listing it opens with no ports present.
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
                         // The entry is captured by value, so the call does not depend on how long
                         // the menu keeps its own.
                         dispatchCall([this, digit, entry] { choosePortEntry(digit, entry); });
                     });
}

// A checked entry is where the button leads already: the map is left alone and the button is just
// selected. Otherwise the map is changed first, and a failure shows its reason and leaves the
// selection as it was. Choosing COM12 for digit '3' calls mapButton with 3 and "COM12", then
// chooses button 3 with its lead changed.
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

// An unselected button gets its handler run by way of selectPortButton. For one already selected
// that path returns early, so the handler is dispatched directly, and only when its target is new.
void TForm1::choosePortButton(char digit, bool leadChanged) {
    if (!isChecked(portButtonForDigit(digit))) {
        selectPortButton(digit);
    } else if (leadChanged) {
        dispatch(handlerOf(portButtonName(digit)));
    }
}

// Digit '7' is not tested: it is the answer when none of '1' to '6' is checked, thus also when no
// button is.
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
    // An unchanged state ends here, so the handler runs once for a change and not for a repeated
    // request.
    if (isChecked(button) == checked) {
        return;
    }
    SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    // Setting a state from code sends no click: the handler is run here, once.
    dispatch(handlerOf(name));
}

// Going from '1' to '3', button 1 is unchecked by message alone, without its handler; then
// portSelectionChanged hears of '3', and last setButtonState checks button 3 and runs its handler.
// Button 3 must still be unchecked at that last step, or the handler would not run. A digit
// without a button, or one already selected, changes nothing.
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

// Reads the box as putStatusText reads its label; an empty box gives an empty string.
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
    // An empty selection at the end turns the replacement into an append, without setting the
    // whole text again. FALSE keeps it out of the undo buffer.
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

// Posted, not sent: the handler that asks for it returns before the window closes.
void TForm1::closeLater() { PostMessageW(m_hwnd, WM_CLOSE, 0, 0); }

void TForm1::hideSerialLine() { ShowWindow(control("Label5"), SW_HIDE); }

void TForm1::showError(const std::string& message) { m_context.errorBox(message); }

std::optional<TColor> TForm1::askColor(TColor start) {
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = m_hwnd;
    choose.rgbResult = start;
    // The custom colours live in the form, so those the user mixes are there again at the next
    // opening. CC_RGBINIT makes the dialog start from `start`.
    choose.lpCustColors = m_customColors;
    choose.Flags = CC_RGBINIT;
    // Cancelling gives nullopt, as does a dialog that fails to open.
    if (!ChooseColorW(&choose)) {
        return std::nullopt;
    }
    // Keeps the three colour bytes and drops the top one.
    return static_cast<TColor>(choose.rgbResult & 0xFFFFFF);
}
