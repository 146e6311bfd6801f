/*
 * Carries out the window's events: handlers change the shared form state, drive the port or the
 * measurement, and leave everything that touches real controls to the virtual functions of the
 * front end. Handlers run through dispatchCall, which counts nesting, shows exceptions and holds
 * back a close until the outermost handler is done. Settings go through one record in the form
 * state, which is saved whole after a change. The plot has three sources, asked in a fixed order:
 * a watched bench, an opened file, then the local measurement. Canvas and status changes are
 * collected and reach the screen in frames.
 */
#include "formcore.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <utility>

#include "argumenttext.h"
#include "parrecord.h"
#include "plot.h"
#include "portcontrol.h"
#include "screencapture.h"
#include "serialport.h"
#include "settingsfile.h"
#include "sweeprecord.h"
#include "unitline.h"
#include "wait.h"

namespace {
const char* const kNoDataFile = "データファイルがありません";
const char* const kWatchOnly =
    "This window watches a bench through the broker: START, STOP, RESET, the interval and "
    "the port act only at the bench itself.";
// These limits bind the interval buttons only; a value read from the settings file is checked by
// samplingTimeStored instead.
constexpr std::uint16_t kMaxSamplingTime = 600;
constexpr std::uint16_t kMinSamplingTime = 1;
// The pause after a picture is saved, in ticks.
constexpr std::int16_t kAfterSaveTicks = 10;

// Leaves the scope with the counter as it found it, also when a handler throws.
class DepthGuard {
  public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    int& m_depth;
};

// "H:mm:ss", as the clock beside the title shows the time.
std::string clockText(const LocalTime& now) {
    // The longest time of day, "23:59:59", takes 9 bytes with its terminator, and snprintf cuts
    // off rather than overruns.
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", now.hour, now.minute, now.second);
    return text;
}
}  // namespace

std::string_view optionBoxName(Option option) {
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
    // Reached only by a value outside the enumerators, since each of the six returns above.
    return "CheckBox1";
}

// Members are built in the order the header declares them, so m_canvas exists before m_measurement
// is given it. *this is handed over while the front end's part is not yet built, so Measurement's
// constructor must not call the host.
FormCore::FormCore(FormState& state, SerialPort& port, MessagePump& pump,
                   std::filesystem::path dataFolder, std::function<void()> beep,
                   MeasurementListener* listener)
    : m_state(state),
      m_port(port),
      m_pump(pump),
      m_dataFolder(std::move(dataFolder)),
      m_canvas(kClientWidth, kClientHeight, clSilver),
      m_measurement(m_state, port, pump, m_canvas, *this, localTimeNow, listener),
      m_beep(std::move(beep)) {}

void FormCore::dispatchCall(const std::function<void()>& call) {
    {
        // The inner block ends the guard's life before the test below; in the same scope the depth
        // could not be 0 there. A handler run from inside another's wait sees depth 2, and its end
        // leaves the close to the outer one. The error box is shown under the guard too, so a
        // close asked for while it is open is also put off.
        DepthGuard guard(m_dispatchDepth);
        try {
            call();
        } catch (const std::exception& e) {
            std::string message = e.what();
            const std::string fullStop = "。";
            // "Port is busy" gains a full stop, while a text ending in "." or "。" stays as it is.
            // The Japanese stop is compared as a string because it takes more than one char.
            if (!message.ends_with('.') && !message.ends_with(fullStop)) {
                message += '.';
            }
            showError(message);
        }
    }
    // A close asked for while a handler was running takes effect once control is back
    // in the application's own loop.
    if (m_dispatchDepth == 0 && m_closeRequested) {
        // Cleared first, so that one request leads to one closeLater.
        m_closeRequested = false;
        closeLater();
    }
}

bool FormCore::mayCloseNow() {
    if (m_dispatchDepth > 0) {
        // The refused request is remembered here and carried out by dispatchCall when the depth is
        // back at 0.
        m_closeRequested = true;
        return false;
    }
    return true;
}

// ---- tick and status line

void FormCore::Timer1Timer() {
    TickCountdowns(m_state.ReplyTicks, m_state.PaceTicks);
    if (m_ending) {
        // A wait begun after the end was asked for (a picture's pause, say) ends too.
        m_state.ReplyTicks = 0;
        m_state.PaceTicks = 0;
    }
    showClock(clockText(localTimeNow()));
}

void FormCore::Beep() {
    // The measurement's closing beeps would only sound the program away.
    if (m_beep && !m_ending) {
        m_beep();
    }
}

// ---- frames and the status line

void FormCore::collectCanvasChanges() {
    // A sample draws in bursts of a few strokes: they go to the screen together.
    m_canvas.setChangeListener([this](const PixelRect& changed) {
        // An empty rectangle means nothing is pending, so the first change is taken as it is and
        // later ones widen it.
        m_pendingCanvas = m_pendingCanvas.empty() ? changed : m_pendingCanvas.united(changed);
        startFrameTimer();
    });
}

void FormCore::showFrame() {
    // Must be read before the two steps below, which empty both pending stores.
    const bool changed = m_pendingStatus.has_value() || !m_pendingCanvas.empty();
    commitStatus();
    if (!m_pendingCanvas.empty()) {
        // The store is emptied before painting starts, so a change reported meanwhile is kept for
        // the next frame instead of being wiped.
        repaintCanvas(std::exchange(m_pendingCanvas, PixelRect{}));
    }
    // Changes that follow wait for the next frame; a quiet frame ends the run.
    if (changed) {
        startFrameTimer();
    }
}

void FormCore::commitStatus() {
    if (m_pendingStatus) {
        putStatusText(*std::exchange(m_pendingStatus, std::nullopt));
    }
}

// Only the latest text of a frame survives. With A, B and C set in quick succession after a quiet
// spell, A shows at once and starts the timer, B is overwritten unseen, and C appears with
// showFrame.
void FormCore::SetStatus(const std::string& text) {
    m_pendingStatus = text;
    // A change after a quiet frame shows at once, and one on a hidden window too (there is
    // no frame to wait for); the changes that follow it wait for the next frame.
    const bool showing = isShowing();
    if (showing && frameTimerRunning()) {
        return;
    }
    commitStatus();
    if (showing) {
        startFrameTimer();
    }
}

// m_selectedPort starts at 0, which is no port digit, so the first selection counts as a change:
// '3', '3', '4' give true, false, true.
bool FormCore::portSelectionChanged(char digit) {
    return std::exchange(m_selectedPort, digit) != digit;
}

std::string FormCore::SelectedPortName() const { return portNameForDigit(selectedPortDigit()); }

void FormCore::EndNow(int status) {
    // Nothing in these handlers clears this again: from now on Beep is silent and Timer1Timer
    // forces both countdowns to zero on every tick, which ends waits begun later. The zeros below
    // end those already running.
    m_ending = true;
    m_state.Measuring = 0;
    m_state.ReplyTicks = 0;
    m_state.PaceTicks = 0;
    leaveLoops(status);
}

// The same way out as every other end, so that the port is closed and the publisher says
// goodbye; only the status differs.
void FormCore::EndProgram(int status) { EndNow(status); }

// ---- measurement

void FormCore::Button3Click() {
    if (refusedWhileWatching()) {
        return;
    }
    // With the file dropped, rowAtColumn answers from the measurement's sweep, and a colour or box
    // change no longer draws the file's page over the new traces.
    m_view.reset();
    m_measurement.Start();
}

void FormCore::Button4Click() {
    if (refusedWhileWatching()) {
        return;
    }
    m_measurement.Stop();
}

void FormCore::Button7Click() {
    if (refusedWhileWatching()) {
        return;
    }
    PulseReset(m_port, m_state.ReplyTicks, m_pump);
    // The next picture saved is numbered 0 again.
    m_state.ImageCount = 0;
}

// ---- screen capture

void FormCore::CopyActiveWindow() { putOnClipboard(pictureOfWindow()); }

void FormCore::Button8Click() { CopyActiveWindow(); }

void FormCore::SaveScreenImage() {
    // Taken once, before the thumbnail changes the window, so clipboard, thumbnail and file all
    // hold the same picture.
    const PixelImage picture = pictureOfWindow();
    putOnClipboard(picture);
    showThumbnail(picture);
    const std::string prefix = filePrefix();
    const std::uint16_t number = m_state.ImageCount;
    // Counted before anything is written: if saving picture 4 throws, the next attempt is number
    // 5. The picture and its CSV share the number.
    ++m_state.ImageCount;
    saveImageFile(picture, imageFileName(prefix, number));
    saveTextFile(m_watch ? m_watch->sweep().record().csv() : m_measurement.sweepRecord().csv(),
                 recordFileName(prefix, number));
    // The pause paces the unit's requests; a watcher has none to pace.
    if (!m_watch) {
        WaitTicks(m_state.PaceTicks, kAfterSaveTicks, m_pump);
    }
}

// ---- settings

void FormCore::saveSettings() {
    // A failed save costs only the file: the change stays in the record in memory and goes out
    // with the next save that succeeds.
    if (!SaveSettings(settingsFilePath(m_dataFolder), m_state.ParRecord)) {
        SetStatus(kNoDataFile);
    }
}

void FormCore::FormShow() {
    m_state.SamplingTime = kDefaultSamplingTime;
    m_state.Ch1Color = clGreen;
    m_state.Ch2Color = clOlive;
    m_state.ImageCount = 0;
    m_state.GridDrawn = 0;

    const auto path = settingsFilePath(m_dataFolder);
    if (const auto stored = loadSettingsFile(path)) {
        ParRecordBytes& record = m_state.ParRecord;
        // The whole record has to be in place before any box is set, because the boxes' handlers
        // save it; otherwise they would write a half-filled record over the stored one.
        record = *stored;
        m_state.Ch1Color = decodeColor(record, kCh1ColorByte);
        m_state.Ch2Color = decodeColor(record, kCh2ColorByte);
        m_state.SamplingTime = decodeSamplingTime(record);
        if (!samplingTimeStored(record)) {
            // Out of range: the default is in force and is what the next save stores.
            encodeSamplingTime(record, m_state.SamplingTime);
        }
        showSamplingTime(m_state.SamplingTime);
        // Each box that changes runs its handler, which saves the record.
        for (const Option option : kStoredOptions) {
            setOptionBox(option, decodeOption(record, option));
        }
        const char digit = static_cast<char>(record[kPortDigitByte]);
        // A byte outside the port digits leaves the selection alone. A watcher skips this step
        // because the button's handler would answer with the refusal box. Otherwise selecting the
        // button also opens the port, through portButtonAction.
        if (digit >= '0' + kFirstPort && digit <= '0' + kLastPort && !m_watch) {
            selectPortButton(digit);
        }
        return;
    }

    ParRecordBytes& record = m_state.ParRecord;
    encodeColor(record, kCh1ColorByte, m_state.Ch1Color);
    encodeColor(record, kCh2ColorByte, m_state.Ch2Color);
    encodeSamplingTime(record, m_state.SamplingTime);
    for (const Option option : kStoredOptions) {
        encodeOption(record, option, IsChecked(option));
    }
    // Without a stored file the defaults and the boxes' present states form a new record with port
    // '1'. If it cannot be saved, the earlier byte is put back.
    const std::uint8_t previousDigit = record[kPortDigitByte];
    record[kPortDigitByte] = '1';
    if (!SaveSettings(path, record)) {
        record[kPortDigitByte] = previousDigit;
        SetStatus(kNoDataFile);
    }
}

void FormCore::portButtonAction(char digit) {
    if (refusedWhileWatching()) {
        return;
    }
    // The port is opened before its line format is applied, and the record changes only after
    // both, so an exception from either leaves the stored digit as it was.
    m_port.open(portNameForDigit(digit));
    ApplyLineFormat(m_port, kUnitLineSpeed);
    m_state.ParRecord[kPortDigitByte] = static_cast<std::uint8_t>(digit);
    saveSettings();
    m_port.setupComm(kPortButtonQueueSize, kPortButtonQueueSize);
}

// The digits follow kPortButtonNames in the layout, not the numbers in the control names:
// RadioButton1 is '6'. The two lists must be changed together.
void FormCore::RadioButton9Click() { portButtonAction('1'); }
void FormCore::RadioButton10Click() { portButtonAction('2'); }
void FormCore::RadioButton3Click() { portButtonAction('3'); }
void FormCore::RadioButton4Click() { portButtonAction('4'); }
void FormCore::RadioButton5Click() { portButtonAction('5'); }
void FormCore::RadioButton1Click() { portButtonAction('6'); }
void FormCore::RadioButton2Click() { portButtonAction('7'); }

// Understands the steps +1, +10, -1 and -10. Any other negative step would land in the last branch
// and subtract 10, so a new step size needs a branch of its own. Going up, 595 + 10 gives 605 and
// is cut to 600.
void FormCore::changeSamplingTime(int step) {
    if (refusedWhileWatching()) {
        return;
    }
    Beep();
    std::uint16_t value = m_state.SamplingTime;
    if (step > 0) {
        value = static_cast<std::uint16_t>(value + step);
        if (value > kMaxSamplingTime) {
            value = kMaxSamplingTime;
        }
    } else if (step == -1) {
        // Relies on the value being at least 1: 1 becomes 0 and is lifted back to 1.
        value = static_cast<std::uint16_t>(value - 1);
        if (value < kMinSamplingTime) {
            value = kMinSamplingTime;
        }
    } else {
        // Compared before subtracting, since an unsigned value cannot go below zero: 10 gives 1,
        // 11 gives 1, and 15 gives 5.
        value = value <= 10 ? kMinSamplingTime : static_cast<std::uint16_t>(value - 10);
    }
    m_state.SamplingTime = value;
    showSamplingTime(value);
    encodeSamplingTime(m_state.ParRecord, value);
    saveSettings();
}

void FormCore::Button1Click() { changeSamplingTime(+1); }
void FormCore::Button2Click() { changeSamplingTime(-1); }
void FormCore::Button9Click() { changeSamplingTime(+10); }
void FormCore::Button10Click() { changeSamplingTime(-10); }

// `color` and `firstByte` must belong to the same channel, one being the live colour and the other
// its place in the record. Cancelling changes nothing. The redraw comes last because traceOptions
// reads the live colours.
void FormCore::chooseColor(TColor& color, int firstByte) {
    // The chooser opens on the colour last chosen in it, for either channel.
    const std::optional<TColor> chosen = askColor(m_lastChosenColor);
    if (!chosen) {
        return;
    }
    m_lastChosenColor = *chosen;
    color = *chosen;
    encodeColor(m_state.ParRecord, firstByte, color);
    saveSettings();
    redrawView();
}

void FormCore::Button5Click() { chooseColor(m_state.Ch1Color, kCh1ColorByte); }
void FormCore::Button6Click() { chooseColor(m_state.Ch2Color, kCh2ColorByte); }

void FormCore::optionChanged(Option option) {
    // Reads the box itself, so the handler has to run after the box has taken its new state.
    encodeOption(m_state.ParRecord, option, IsChecked(option));
    saveSettings();
}

// The monitor box's click stores nothing, unlike those of the other five boxes.
void FormCore::CheckBox1Click() { Beep(); }
void FormCore::CheckBox2Click() {
    optionChanged(Option::Ch1);
    redrawView();
}
void FormCore::CheckBox3Click() {
    optionChanged(Option::Ch2);
    redrawView();
}
void FormCore::CheckBox4Click() {
    optionChanged(Option::LineMode);
    redrawView();
}
// This box and the next are not part of traceOptions, so nothing is redrawn for them.
void FormCore::CheckBox5Click() { optionChanged(Option::SingleSweep); }
void FormCore::CheckBox6Click() { optionChanged(Option::AutoSave); }

// ---- a file on the plot

void FormCore::tellStandardError(const std::string& line) { std::cerr << line << std::flush; }

// `problem` comes without a closing full stop or line end; each output adds its own.
void FormCore::fileProblem(const std::string& problem) {
    tellStandardError(joined({"qm74: ", problem, "\n"}));
    showError(joined({problem, "."}));
}

void FormCore::openFile(const std::filesystem::path& path) {
    if (m_watch) {
        fileProblem(joined({utf8Name(path), " is not shown while a bench is watched"}));
        return;
    }
    if (m_state.Measuring != 0) {
        // The next sample would draw over it.
        fileProblem(
            joined({utf8Name(path), " is not shown while a measurement runs: press STOP first"}));
        return;
    }
    std::string problem;
    // Opened into a local first, so a file that fails leaves the view and the plot as they were.
    auto view = FileView::open(path, problem);
    if (!view) {
        fileProblem(problem);
        return;
    }
    m_view = std::move(view);
    redrawView();
}

bool FormCore::viewStep(FileView::Step step) {
    if (!m_view) {
        return false;
    }
    // Copied before the step, which may replace the page.
    const std::uint64_t shown = m_view->page().first;
    std::string problem;
    if (!m_view->step(step, problem)) {
        // Still true: a file is shown, so the key counts as used even when the step failed.
        fileProblem(problem);
        return true;
    }
    // For other steps an unchanged first row means there is nothing to redraw; End draws again
    // regardless.
    if (step == FileView::Step::End || m_view->page().first != shown) {
        redrawView();
    }
    return true;
}

TraceOptions FormCore::traceOptions() const {
    return TraceOptions{IsChecked(Option::Ch1), IsChecked(Option::Ch2), IsChecked(Option::LineMode),
                        m_state.Ch1Color, m_state.Ch2Color};
}

// A local measurement's sweep is not redrawn here: with neither a bench nor a file, the call does
// nothing.
void FormCore::redrawView() {
    if (m_watch) {
        m_watch->sweep().redraw(m_canvas, traceOptions());
        return;
    }
    if (!m_view) {
        return;
    }
    drawPage(m_canvas, m_view->page(), traceOptions());
    SetStatus(m_view->statusText());
}

// Use the pointer at once and do not keep it: START destroys the file view it may point into.
const SampleRow* FormCore::rowAtColumn(std::uint64_t column) const {
    if (m_watch) {
        return m_watch->sweep().rowAtColumn(column);
    }
    return m_view ? m_view->rowAtColumn(column) : m_measurement.sweepRecord().find(column);
}

const SampleRow* FormCore::rowAt(LayoutPoint at) const {
    const std::optional<std::uint64_t> column = plotColumnAt(at);
    return column ? rowAtColumn(*column) : nullptr;
}

std::optional<std::uint64_t> plotColumnAt(LayoutPoint at) {
    // The plot's edges are its columns and rows too: 601 columns, from kPlotLeft to
    // kPlotRight.
    if (at.x < kPlotLeft || at.x > kPlotRight || at.y < kPlotTop || at.y > kPlotBottom) {
        return std::nullopt;
    }
    // The test above keeps the difference from being negative, so the cast is exact: kPlotLeft
    // gives 0 and kPlotRight gives 600.
    return static_cast<std::uint64_t>(at.x - kPlotLeft);
}

// ---- a bench watched through the broker

void FormCore::watchBench(std::unique_ptr<Watch> watch) {
    // Must not be null, as its status is read at once. Setting it before FormShow runs is what
    // keeps that handler from selecting a port.
    m_watch = std::move(watch);
    hideSerialLine();
    SetStatus(m_watch->statusText());
}

// A handler that gets true must return before it changes anything; the user has already been told.
bool FormCore::refusedWhileWatching() {
    if (!m_watch) {
        return false;
    }
    showError(kWatchOnly);
    return true;
}

void FormCore::watchMessage(std::string_view topic, std::string_view payload, bool retained) {
    // Needs a bench set by watchBench; unlike watchEnded, this does not test for one.
    const Watch::Result result =
        m_watch->take(topic, payload, retained, localTimeNow(), m_canvas, traceOptions());
    if (result.statusChanged) {
        SetStatus(m_watch->statusText());
    }
    // Comes after the status update so that the saved picture shows the new text.
    if (result.sweepComplete && IsChecked(Option::AutoSave)) {
        SaveScreenImage();
    }
}

void FormCore::watchLink(bool up) {
    if (m_watch->brokerLink(up).statusChanged) {
        SetStatus(m_watch->statusText());
    }
}

void FormCore::watchEnded() {
    if (m_watch) {
        // The watch is ended but kept, so rowAtColumn and redrawView still use it and the bench's
        // buttons stay refused.
        m_watch->end();
    }
}
