/*
 * Runs the measurement shown in the window: Start opens the port and repeats passes until
 * Measuring is cleared or a single sweep fills the plot. Each pass goes through the shared
 * exchange code, which calls back into afterReply; that has ProcessReply decode and draw the
 * sample, then handles the end of the sweep. Window handlers run inside the waits and work on the
 * same FormState, so its fields can change across any call that pumps messages.
 */
#include "measurement.h"

#include <utility>

#include "frame.h"
#include "plot.h"
#include "portcontrol.h"
#include "wait.h"

namespace {
const char* const kCannotOpenPort = "ＣＯＭポートオープンできません。終了します。";
const char* const kNoResponse = "応答がありません";
const char* const kReadingData = "データ読み込み中";
const char* const kAcquisitionEnded = "データ取り込み終了";
const char* const kReceptionError = "データ受信エラー";
}  // namespace

// The state, port, pump, canvas and host are kept by reference and the listener as a bare pointer,
// so they must all outlive this object.
Measurement::Measurement(FormState& state, SerialPort& port, MessagePump& pump, Canvas& canvas,
                         MeasurementHost& host, std::function<LocalTime()> clock,
                         MeasurementListener* listener)
    : m_state(state),
      m_port(port),
      m_pump(pump),
      m_canvas(canvas),
      m_host(host),
      m_clock(std::move(clock)),
      m_listener(listener) {}

bool Measurement::OpenPort(const std::string& name, std::uint32_t baud) {
    if (!m_port.open(name)) {
        if (m_host.IsChecked(Option::SioMonitor)) {
            m_host.Beep();
        }
        m_host.SetStatus(kCannotOpenPort);
        WaitTicks(m_state.ReplyTicks, kOpenFailureTicks, m_pump);
        m_host.EndProgram(0);
        // Should EndProgram return, false keeps Start from measuring on a port that never opened.
        return false;
    }
    ApplyLineFormat(m_port, baud);
    m_port.setupComm(kMeasureQueueSize, kMeasureQueueSize);
    return true;
}

void Measurement::Start() {
    ClearPlot(m_canvas);
    // The plot is blank now: no column holds a sample, also while the port is opened.
    m_record.clear();
    if (!OpenPort(m_host.SelectedPortName(), kUnitLineSpeed)) {
        return;
    }
    SetMeasuringLines(m_port);
    m_host.Beep();
    m_port.purgeInput();
    m_failureShown = false;
    startSweep();
    // The first pass waits on this countdown before anything reloads it, so it must be loaded
    // before the loop.
    m_state.PaceTicks = paceCount(m_state.SamplingTime);
    m_state.Measuring = 1;
    while (m_state.Measuring != 0) {
        if (!runPass()) {
            break;
        }
    }
    m_state.Measuring = 0;
    m_host.Beep();
    m_host.SetStatus(kAcquisitionEnded);
}

void Measurement::Stop() {
    m_host.Beep();
    // Only lowers the flag. Start's loop tests it between passes, so the current pass still
    // handles its reply and its pacing wait first, and Start then beeps once more and shows the
    // closing status.
    m_state.Measuring = 0;
}

void Measurement::startSweep() {
    m_state.PlotX = kPlotLeft;
    m_state.GridDrawn = 0;
    m_state.LevelState = {};
    m_record.clear();
    if (m_listener != nullptr) {
        m_listener->sweepStarted();
    }
}

void Measurement::tell(MeasurementEvent event, const LocalTime& time) {
    if (m_listener != nullptr) {
        m_listener->eventSeen(time, event);
    }
}

bool Measurement::runPass() {
    const PassContext pass{m_port,           m_pump,     m_state.ReplyTicks, m_state.PaceTicks,
                           m_state.RxBuffer, m_portWatch};
    const PassSteps steps{[this] {
                              // Blanks the previous status before each request, but leaves a
                              // failure text standing.
                              if (!m_failureShown) {
                                  m_host.SetStatus(std::string(15, ' '));
                              }
                          },
                          [this](std::optional<std::size_t> count) { return afterReply(count); },
                          [this](MeasurementEvent event) { tell(event, m_clock()); }};
    // The leading :: selects the free function; without it the method would call itself.
    // SamplingTime goes by reference, so a handler's change to it is seen within the pass.
    return ::runPass(pass, m_state.SamplingTime, steps);
}

bool Measurement::afterReply(std::optional<std::size_t> count) {
    bool accepted = false;
    if (count) {
        m_state.RxCount = *count;
        // Stamped before processing, so the row carries the time of the read and not of the
        // drawing.
        m_readTime = m_clock();
        accepted = ProcessReply();
    } else {
        m_host.Beep();
        m_host.SetStatus(kNoResponse);
        tell(MeasurementEvent::NoReply, m_clock());
    }
    // A time-out or a reception error stays on the status line until a reply is accepted,
    // so that a user with a dead or miswired unit sees why nothing is plotted.
    m_failureShown = !accepted;
    if (accepted) {
        m_host.SetStatus(kReadingData);
    }

    // PlotX is the next free column, so it passes kPlotRight only once that last column has been
    // drawn.
    if (m_state.PlotX > kPlotRight) {
        if (m_host.IsChecked(Option::AutoSave)) {
            // Saving comes before startSweep and ClearPlot, which wipe the record and the picture.
            m_host.SaveScreenImage();
        }
        if (m_host.IsChecked(Option::SingleSweep)) {
            // Leaves before the clearing below, so a finished single sweep stays on the plot and
            // in the record.
            return false;
        }
        m_host.Beep();
        startSweep();
        ClearPlot(m_canvas);
    }
    return true;
}

bool Measurement::ProcessReply() {
    const std::optional<Frame> frame = findFrame(m_state.RxBuffer.data(), m_state.RxCount);
    if (!frame) {
        m_host.Beep();
        m_host.SetStatus(kReceptionError);
        tell(MeasurementEvent::NoSyncByte, m_readTime);
        return false;
    }

    // Copied out of the buffer before messages are handled, so the record holds the same values
    // that were drawn.
    const std::uint16_t ch1 = frame->ch1;
    const std::uint16_t ch2 = frame->ch2;
    if (m_host.IsChecked(Option::SioMonitor)) {
        m_host.AddMonitorLine(std::to_string(ch1));
    }
    if (m_host.IsChecked(Option::Ch1)) {
        DrawChannel(m_canvas, m_state.PlotX, ch1, m_state.Ch1Color,
                    m_host.IsChecked(Option::LineMode));
    }
    if (m_host.IsChecked(Option::Ch2)) {
        DrawChannel(m_canvas, m_state.PlotX, ch2, m_state.Ch2Color,
                    m_host.IsChecked(Option::LineMode));
    }
    // Taken before the increment and the message handling: a sample drawn at kPlotLeft becomes row
    // 0, the next one row 1, whatever a handler does to PlotX.
    const std::uint16_t column = m_state.PlotX;
    ++m_state.PlotX;
    m_pump.ProcessMessages();
    // Handlers that ran just now may have changed the buffer, the column or the levels;
    // the level traces use them as they are now, and the record keeps what was drawn.
    const std::uint8_t levels = m_state.RxBuffer[frame->sync + kLevelOffset];
    DrawLevels(m_canvas, m_state.PlotX, levels, m_state.LevelState);
    DrawGrid(m_canvas, m_state.GridDrawn);
    const SampleRow row{static_cast<std::uint64_t>(column - kPlotLeft), m_readTime, ch1, ch2,
                        levels};
    m_record.add(row);
    if (m_listener != nullptr) {
        m_listener->sampleAccepted(row, m_host.SelectedPortName());
    }
    return true;
}
