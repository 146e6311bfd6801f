#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "canvas.h"
#include "exitstatus.h"
#include "fileview.h"
#include "formstate.h"
#include "measurement.h"
#include "measurementhost.h"
#include "option.h"
#include "pixelimage.h"
#include "watch.h"

class MessagePump;
class SerialPort;

// The check box of an option, by its name in the layout ("CheckBox1" for the monitor).
std::string_view optionBoxName(Option option);

// A point of the client area in layout pixels: those of a 96-dpi display, in which the
// layout and the canvas are drawn. Each front end turns its own pixels into these once.
struct LayoutPoint {
    int x = 0;
    int y = 0;
};

// The plot's column under a point, 0 at its left edge; none off the plot. Only on the plot
// does the wheel page a file shown and the value under the pointer show.
std::optional<std::uint64_t> plotColumnAt(LayoutPoint at);

// The window's handlers and named operations, the same on every system. Each front end
// (a Qt window, a Win32 window) derives from it, creates the controls from the shared
// layout, binds their events to these handlers and gives the few things below that only
// the controls can do.
class FormCore : public MeasurementHost {
  public:
    static constexpr int kClientWidth = 872;
    static constexpr int kClientHeight = 591;
    // Lines the monitor box keeps; older ones are dropped.
    static constexpr int kMonitorLines = 10000;

    // The form state lives as long as the window; it is zero when the window is created.
    // `dataFolder` holds the settings file; `beep` sounds the program's one signal (tests
    // count them in silence); the listener, when given, hears of the samples too.
    FormCore(FormState& state, SerialPort& port, MessagePump& pump,
             std::filesystem::path dataFolder, std::function<void()> beep,
             MeasurementListener* listener);
    ~FormCore() override = default;
    FormCore(const FormCore&) = delete;
    FormCore& operator=(const FormCore&) = delete;

    // Runs a handler as the window's event dispatch does: an exception ends that
    // handler alone and is shown in the error box.
    template <typename Form>
    void dispatch(void (Form::*handler)()) {
        dispatchCall([this, handler] { (static_cast<Form*>(this)->*handler)(); });
    }
    // Runs any call the same way.
    void dispatchCall(const std::function<void()>& call);

    // Named operations shared between handlers.
    void CopyActiveWindow();
    // Ends the program now, as a stop signal or the console asks: a running measurement
    // stops without another request, every wait ends within a tick, dialogs close and the
    // application's loops are left; the port then closes as at a normal end.
    void EndNow(int status = kExitOk);

    // A sweep's or a log's CSV file shown on the plot instead of a measurement, on its
    // last page; START leaves it. A file that cannot be shown is said in the error box and
    // on standard error, and the window stays as it was.
    void openFile(const std::filesystem::path& path);
    // Pages of the file shown: false when no file is shown, so that the key is the
    // control's own.
    bool viewStep(FileView::Step step);
    bool viewing() const { return m_view != nullptr; }

    // A bench watched through its feed instead of a measurement here: its samples drawn as
    // it draws them; START, STOP, RESET, the interval and the port buttons refused. Given
    // before the window is shown.
    void watchBench(std::unique_ptr<Watch> watch);
    bool watching() const { return m_watch != nullptr; }
    // A message of the bench's feed, the broker's connection coming and going, and the end
    // of the watching.
    void watchMessage(std::string_view topic, std::string_view payload, bool retained);
    void watchLink(bool up);
    void watchEnded();
    // The row plotted in that column (0 at the plot's left edge), the file's or the
    // sweep's; null when none is.
    const SampleRow* rowAtColumn(std::uint64_t column) const;
    // The row plotted under a point of the client area; null off the plot or where none is.
    const SampleRow* rowAt(LayoutPoint at) const;

    // Event handlers, bound by name to their controls.
    void FormShow();
    void Timer1Timer();
    void Button3Click();    // START
    void Button4Click();    // STOP
    void Button1Click();    // sampling time +1
    void Button2Click();    // sampling time -1
    void Button9Click();    // sampling time +10
    void Button10Click();   // sampling time -10
    void Button5Click();    // CH1 colour
    void Button6Click();    // CH2 colour
    void Button7Click();    // RESET
    void Button8Click();    // COPY
    void CheckBox1Click();  // SIO MON ON
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void CheckBox5Click();
    void CheckBox6Click();
    void RadioButton9Click();   // COM1
    void RadioButton10Click();  // COM2
    void RadioButton3Click();   // COM3
    void RadioButton4Click();   // COM4
    void RadioButton5Click();   // COM5
    void RadioButton1Click();   // COM6
    void RadioButton2Click();   // COM7

    // MeasurementHost, where it is the same everywhere.
    void SetStatus(const std::string& text) override;
    void Beep() override;
    std::string SelectedPortName() const override;
    void SaveScreenImage() override;
    void EndProgram(int status) override;

  protected:
    // What only the controls can do.
    // The port button now selected, '1'..'7'; '7' when none is.
    virtual char selectedPortDigit() const = 0;
    // Selects the button as a click does: its handler runs when it was not selected.
    virtual void selectPortButton(char digit) = 0;
    // Checks or clears the box as a click does: its handler runs when the state changes.
    virtual void setOptionBox(Option option, bool checked) = 0;
    virtual void showSamplingTime(std::uint16_t value) = 0;
    // The clock beside the title, "H:mm:ss"; called ten times a second with the same text.
    virtual void showClock(const std::string& text) = 0;
    virtual std::string filePrefix() const = 0;
    // The client area as it is on screen now, pending changes included, pixel for pixel.
    virtual PixelImage pictureOfWindow() = 0;
    virtual void putOnClipboard(const PixelImage& picture) = 0;
    virtual void showThumbnail(const PixelImage& picture) = 0;
    // The system's colour chooser, opened on `start`; nullopt when it was cancelled.
    virtual std::optional<TColor> askColor(TColor start) = 0;
    virtual void showError(const std::string& message) = 0;
    // Leaves every loop of the application, the measurement's waits included; the
    // application's own loop then returns the status.
    virtual void leaveLoops(int status) = 0;
    // The frames: whether the window is on screen, whether the frame timer runs, starting
    // it (it then calls showFrame() once, a frame period later), the status label's text
    // (its white strip exactly as wide as the text; nothing happens when it is the same) and
    // a part of the canvas to be painted anew.
    virtual bool isShowing() const = 0;
    virtual bool frameTimerRunning() const = 0;
    virtual void startFrameTimer() = 0;
    virtual void putStatusText(const std::string& text) = 0;
    virtual void repaintCanvas(const PixelRect& area) = 0;
    // Closes the window once control is back in the application's own loop.
    virtual void closeLater() = 0;
    // Takes the label of the serial line away: a watcher has none, and its status line,
    // which names the bench and the broker, runs across that label's place.
    virtual void hideSerialLine() = 0;
    // A line for standard error, where a window program has one.
    virtual void tellStandardError(const std::string& line);

    // The canvas's changes and the status text reach the screen once a frame, so that a
    // burst of samples costs one repaint: the canvas's changes are collected from now on.
    void collectCanvasChanges();
    void showFrame();
    // Puts the pending status text into the label; the strip is measured only then.
    void commitStatus();
    // A port button's handler runs only when it becomes selected: true when `digit` is
    // another one than the last selected, which it then is.
    bool portSelectionChanged(char digit);

    // A close asked for now is put off while a handler runs: true when it may go ahead.
    bool mayCloseNow();
    bool ending() const { return m_ending; }

    FormState& m_state;
    SerialPort& m_port;
    MessagePump& m_pump;
    std::filesystem::path m_dataFolder;
    Canvas m_canvas;
    Measurement m_measurement;

    // Opens the port of the button, stores the choice and sizes its queues.
    void portButtonAction(char digit);
    // The part of the canvas changed since the last frame; a picture of the window takes it
    // at once.
    PixelRect m_pendingCanvas;

  private:
    void changeSamplingTime(int step);
    void chooseColor(TColor& color, int firstByte);
    void optionChanged(Option option);
    void saveSettings();
    // The file's page drawn again, with the colours and boxes as they are now.
    void redrawView();
    void fileProblem(const std::string& problem);
    TraceOptions traceOptions() const;
    // True, after saying why, when the window watches a bench: it cannot change its
    // measurement.
    bool refusedWhileWatching();

    std::function<void()> m_beep;
    std::optional<std::string> m_pendingStatus;
    char m_selectedPort = 0;
    int m_dispatchDepth = 0;
    TColor m_lastChosenColor = clBlack;
    bool m_closeRequested = false;
    bool m_ending = false;
    std::unique_ptr<FileView> m_view;
    std::unique_ptr<Watch> m_watch;
};
