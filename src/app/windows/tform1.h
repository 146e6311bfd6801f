#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <commctrl.h>
#include <shellapi.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controlids.h"
#include "displayscale.h"
#include "fontchoice.h"
#include "formcore.h"
#include "formlayout.h"
#include "picturewindow.h"
#include "pixelimage.h"
#include "portlisting.h"
#include "portmenu.h"
#include "shownimage.h"

class MessagePump;
class SerialPort;

// What the window needs from its surroundings: where its settings file lives, how a beep
// sounds, where an error of a handler is shown (empty: in a modal box), and which serial
// ports the system has (for the port buttons' tooltips).
struct FormContext {
    std::filesystem::path dataFolder;
    std::function<void()> beep;
    const PortListing* ports = nullptr;
    std::function<void(const std::string&)> errorBox = {};
    MeasurementListener* listener = nullptr;
};

// The program's one window on Win32. Its client area is the drawing surface of the graph:
// the plot lives in an off-screen canvas that the window paints from whenever it needs to.
class TForm1 : public FormCore {
  public:
    // Changes reach the screen at most once per frame of the display, in milliseconds.
    static constexpr UINT kFramePeriod = 16;
    static constexpr UINT kTickPeriod = 100;

    // Creates the window and its controls, not shown yet; the tick runs from here on.
    TForm1(FormState& state, SerialPort& port, MessagePump& pump, FormContext context);
    ~TForm1() override;

    HWND handle() const { return m_hwnd; }
    // Shows the window; FormShow runs before it is first painted.
    void show(int showCommand);
    HWND control(std::string_view name) const;
    // A message of the window's thread, before a control gets it: Page Up, Page Down,
    // Home and End, and the wheel over the plot, page through the file shown (the boxes one
    // types into keep their keys). True when it was taken (tform1view.cpp).
    bool viewMessage(const MSG& message);

    // MeasurementHost, where it takes the controls.
    bool IsChecked(Option option) const override;
    void AddMonitorLine(const std::string& line) override;

  protected:
    // FormCore
    char selectedPortDigit() const override;
    void selectPortButton(char digit) override;
    void setOptionBox(Option option, bool checked) override;
    void showSamplingTime(std::uint16_t value) override;
    void showClock(const std::string& text) override;
    std::string filePrefix() const override;
    PixelImage pictureOfWindow() override;
    void putOnClipboard(const PixelImage& picture) override;
    void showThumbnail(const PixelImage& picture) override;
    std::optional<TColor> askColor(TColor start) override;
    void showError(const std::string& message) override;
    void leaveLoops(int status) override;
    void closeLater() override;
    bool isShowing() const override;
    bool frameTimerRunning() const override;
    void startFrameTimer() override;
    void putStatusText(const std::string& text) override;
    void hideSerialLine() override;
    void repaintCanvas(const PixelRect& area) override;
    void tellStandardError(const std::string& line) override;

  private:
    using Handler = void (FormCore::*)();
    static constexpr UINT_PTR kTickTimer = 1;
    static constexpr UINT_PTR kFrameTimer = 2;

    // The handler a control's click (or change of state) runs; null for none.
    static Handler handlerOf(std::string_view name);

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Places the controls, their fonts and the thumbnail at the display's scale.
    void applyScale();
    void onDpiChanged(unsigned dpi, const RECT& suggested);
    // A point of the client area in display pixels, in the layout's pixels: the one place
    // where the window's input is turned into what the core decides on.
    LayoutPoint layoutPoint(POINT client) const;
    void createTooltips();
    // The tools' places and the tip's width at the display's scale.
    void scaleTooltips();
    // The plot's tool: the display pixels of the whole plot.
    TTTOOLINFOW plotTool() const;
    // The pointer moved over the window: a readout shown follows it to another column.
    void followPointer(POINT client);
    void invalidateCanvas(const PixelRect& changed);
    // The thumbnail at the display's scale.
    void showShownThumbnail();
    HFONT fontFor(int pixelSize, bool bold);
    HBRUSH brushFor(TColor color);
    // The colours of a static-like control, as WM_CTLCOLOR* asks for them.
    LRESULT controlColors(HDC dc, HWND control);
    void paintCanvas(HDC dc);
    void onCommand(int id, int notification);
    void onTooltipText(NMTTDISPINFOW& info);
    bool isChecked(HWND button) const;
    // Sets a check box or port button from code; its handler runs when the state changed.
    void setButtonState(std::string_view name, bool checked);
    HWND portButtonForDigit(char digit) const;
    // The port digit of a port button, or 0 for any other window.
    char digitOfPortButton(HWND button) const;
    // The right-click menu of a port button, at `at` (screen; -1,-1 from the keyboard).
    void showPortMenu(char digit, POINT at);
    void choosePortEntry(char digit, const PortMenuEntry& entry);
    // The button selected as a left-click selects it; one selected already opens its port
    // again when where it leads has changed.
    void choosePortButton(char digit, bool leadChanged);
    const ControlLayout* layoutOf(HWND control) const;
    // A file dropped on the window is shown on the plot.
    void onDropFiles(HDROP drop);

    FormContext m_context;
    HWND m_hwnd = nullptr;
    HWND m_tooltip = nullptr;
    std::vector<HWND> m_controls;  // in the order of formLayout()
    std::map<std::pair<int, bool>, HFONT> m_fonts;
    std::map<TColor, HBRUSH> m_brushes;
    LayoutScale m_scale;
    FontChoice m_face;
    std::unique_ptr<PictureWindow> m_picture;
    // The thumbnail as the screen shows it, at the display's scale; the picture window
    // keeps it at its own size.
    std::optional<ShownImage> m_shownThumbnail;
    bool m_shown = false;
    bool m_frameTimerActive = false;
    std::wstring m_tipText;
    std::optional<std::uint64_t> m_tipColumn;  // the plot column the readout tells
    COLORREF m_customColors[16] = {};
    std::unique_ptr<PortMenu> m_portMenu;
    int m_wheelTurn = 0;  // the wheel's turn not yet taken as a page
};
