#include "logrun.h"

#include <utility>

#include "exchange.h"
#include "frame.h"

LogRun::LogRun(FormState& state, SerialPort& port, MessagePump& pump, RowSink rows,
               ProblemSink problems, std::function<LocalTime()> clock)
    : m_state(state),
      m_port(port),
      m_pump(pump),
      m_rows(std::move(rows)),
      m_problems(std::move(problems)),
      m_clock(std::move(clock)) {}

void LogRun::stop() {
    m_stopping = true;
    // Every wait ends when its countdown is zero.
    m_state.ReplyTicks = 0;
    m_state.PaceTicks = 0;
}

bool LogRun::run(std::uint16_t samplingTime, std::optional<std::uint64_t> limit,
                 std::uint64_t firstSample) {
    m_next = firstSample;
    prepareForMeasuring(m_port);
    m_port.purgeInput();
    m_state.PaceTicks = paceCount(samplingTime);
    while (!m_stopping) {
        m_portWatch.reconnect(m_port,
                              [this](MeasurementEvent event) { m_problems(m_clock(), event); });
        sendRequest(m_port, samplingTime);
        const std::optional<std::size_t> count = waitForReply(
            m_port, m_pump, m_state.ReplyTicks, m_state.RxBuffer.data(), m_state.RxBuffer.size());
        if (m_stopping) {
            break;
        }
        const LocalTime readTime = m_clock();
        if (!count) {
            m_problems(readTime, MeasurementEvent::NoReply);
            m_port.purgeInput();
        } else if (const std::optional<Frame> frame = findFrame(m_state.RxBuffer.data(), *count)) {
            if (!m_rows({m_next, readTime, frame->ch1, frame->ch2, frame->levels})) {
                return false;
            }
            ++m_next;
            if (limit && m_next - firstSample >= *limit) {
                break;
            }
        } else {
            m_problems(readTime, MeasurementEvent::NoSyncByte);
        }
        while (m_state.PaceTicks != 0) {
            m_pump.WaitMessage();
        }
        m_state.PaceTicks = paceCount(samplingTime);
    }
    return true;
}
