#include "measurement.h"

#include <algorithm>
#include <utility>

#include "plot.h"
#include "portcontrol.h"
#include "wait.h"

namespace {
const char* const kCannotOpenPort = "ＣＯＭポートオープンできません。終了します。";
const char* const kNoResponse = "応答がありません";
const char* const kReadingData = "データ読み込み中";
const char* const kAcquisitionEnded = "データ取り込み終了";
const char* const kReceptionError = "データ受信エラー";

// The pacing count: the interval less one tick, in 16 bits.
std::int16_t paceCount(std::uint16_t samplingTime) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(samplingTime - 1));
}
}  // namespace

Measurement::Measurement(FormState& state, SerialPort& port, MessagePump& pump, Canvas& canvas,
                         MeasurementHost& host, std::function<LocalTime()> clock)
    : m_state(state),
      m_port(port),
      m_pump(pump),
      m_canvas(canvas),
      m_host(host),
      m_clock(std::move(clock)) {}

void Measurement::OpenPort(const std::string& name, std::uint32_t baud) {
    if (!m_port.open(name)) {
        if (m_host.IsChecked(Option::SioMonitor)) {
            m_host.Beep();
        }
        m_host.SetStatus(kCannotOpenPort);
        WaitTicks(m_state.ReplyTicks, kOpenFailureTicks, m_pump);
        m_host.EndProgram(0);
        return;
    }
    ApplyLineFormat(m_port, baud);
    m_port.setupComm(kMeasureQueueSize, kMeasureQueueSize);
}

void Measurement::Start() {
    ClearPlot(m_canvas);
    OpenPort(m_host.SelectedPortName(), kLineSpeed);
    SetMeasuringLines(m_port);
    m_host.Beep();
    m_port.purgeInput();
    startSweep();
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
    m_state.Measuring = 0;
}

void Measurement::startSweep() {
    m_state.PlotX = kPlotLeft;
    m_state.GridDrawn = 0;
    m_state.LevelState = {};
    m_record.clear();
}

bool Measurement::runPass() {
    reconnectIfGone();
    m_host.SetStatus(std::string(15, ' '));
    const std::uint8_t request = static_cast<std::uint8_t>(m_state.SamplingTime & 0xFF);
    m_port.write(&request, 1);

    bool accepted = false;
    if (replyWait()) {
        accepted = ProcessReply();
    } else {
        m_host.Beep();
        m_host.SetStatus(kNoResponse);
        m_port.purgeInput();
    }
    // A time-out or a reception error stays on the status line until the next pass
    // clears it, so the user can see it.
    if (accepted) {
        m_host.SetStatus(kReadingData);
    }

    if (m_state.PlotX > kPlotRight) {
        if (m_host.IsChecked(Option::AutoSave)) {
            m_host.SaveScreenImage();
        }
        if (m_host.IsChecked(Option::SingleSweep)) {
            return false;
        }
        m_host.Beep();
        startSweep();
        ClearPlot(m_canvas);
    }

    while (m_state.PaceTicks != 0) {
        m_pump.WaitMessage();
    }
    m_state.PaceTicks = paceCount(m_state.SamplingTime);
    return true;
}

bool Measurement::replyWait() {
    m_state.ReplyTicks = kReplyTimeoutTicks;
    while (m_state.ReplyTicks != 0) {
        // A count that cannot be had (no port, a port that has gone) counts as no bytes.
        const std::optional<std::size_t> queued = m_port.queuedCount();
        if (queued.value_or(0) >= kMinReply) {
            const std::size_t wanted = std::min(*queued, m_state.RxBuffer.size());
            m_state.RxCount = std::min(m_port.read(m_state.RxBuffer.data(), wanted), wanted);
            m_readTime = m_clock();
            m_port.purgeInput();
            return true;
        }
        m_pump.WaitMessage(queued ? m_port.replyFd() : -1);
    }
    return false;
}

void Measurement::reconnectIfGone() {
    if (m_port.hasGone() && m_port.reopen()) {
        ApplyLineFormat(m_port, kLineSpeed);
        m_port.setupComm(kMeasureQueueSize, kMeasureQueueSize);
        SetMeasuringLines(m_port);
    }
}

bool Measurement::ProcessReply() {
    const std::size_t window = std::min(kSyncWindow, m_state.RxCount);
    const auto begin = m_state.RxBuffer.begin();
    const auto sync = std::find(begin, begin + static_cast<std::ptrdiff_t>(window), kSyncByte);
    const std::size_t syncPos = static_cast<std::size_t>(sync - begin);
    // The whole frame must come from this read; bytes left by an earlier read are stale.
    if (syncPos >= window || syncPos + 6 > m_state.RxCount) {
        m_host.Beep();
        m_host.SetStatus(kReceptionError);
        return false;
    }

    const std::uint16_t k = static_cast<std::uint16_t>(syncPos + 1);
    const auto& rx = m_state.RxBuffer;
    const auto ch1 = static_cast<std::uint16_t>(rx[k] * 256 + rx[k + 1]);
    const auto ch2 = static_cast<std::uint16_t>(rx[k + 2] * 256 + rx[k + 3]);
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
    const std::uint16_t column = m_state.PlotX;
    ++m_state.PlotX;
    m_pump.ProcessMessages();
    // Handlers that ran just now may have changed the buffer, the column or the levels;
    // the level traces use them as they are now, and the record keeps what was drawn.
    const std::uint8_t levels = m_state.RxBuffer[k + 4u];
    DrawLevels(m_canvas, m_state.PlotX, levels, m_state.LevelState);
    DrawGrid(m_canvas, m_state.GridDrawn);
    m_record.add({static_cast<std::uint64_t>(column - kPlotLeft), m_readTime, ch1, ch2, levels});
    return true;
}
