/*
 * Repeats runPass() until it returns false or stop() is called. A pass hands its reply to
 * afterReply(), which makes it a row for one sink or an event for the other. The waits watch the
 * countdowns in the shared LogState, so stop() ends them by zeroing both.
 */
#include "logrun.h"

#include <utility>

#include "frame.h"

LogRun::LogRun(LogState& state, SerialPort& port, MessagePump& pump, RowSink rows,
               ProblemSink problems, std::function<LocalTime()> clock)
    : m_state(state),
      m_port(port),
      m_pump(pump),
      m_rows(std::move(rows)),
      m_problems(std::move(problems)),
      m_clock(std::move(clock)) {}

// m_stopping is never set back, so after a stop() that comes before run() no pass begins.
void LogRun::stop() {
    m_stopping = true;
    // Every wait ends when its countdown is zero.
    m_state.replyTicks = 0;
    m_state.paceTicks = 0;
}

bool LogRun::run(std::uint16_t samplingTime, std::optional<std::uint64_t> limit,
                 std::uint64_t firstSample) {
    m_next = firstSample;
    m_count = 0;
    m_limit = limit;
    m_rowFailed = false;
    prepareForMeasuring(m_port);
    m_port.purgeInput();
    m_state.paceTicks = paceCount(samplingTime);
    const PassContext pass{m_port,           m_pump,     m_state.replyTicks, m_state.paceTicks,
                           m_state.rxBuffer, m_portWatch};
    const PassSteps steps{{},
                          [this](std::optional<std::size_t> count) { return afterReply(count); },
                          [this](MeasurementEvent event) { m_problems(m_clock(), event); }};
    while (!m_stopping) {
        if (!runPass(pass, samplingTime, steps)) {
            break;
        }
    }
    return !m_rowFailed;
}

bool LogRun::afterReply(std::optional<std::size_t> count) {
    // A reply wait cut short by stop() could pass for a time-out; this check keeps it from being
    // reported as NoReply.
    if (m_stopping) {
        return false;
    }
    const LocalTime readTime = m_clock();
    if (!count) {
        m_problems(readTime, MeasurementEvent::NoReply);
    } else if (const std::optional<Frame> frame = findFrame(m_state.rxBuffer.data(), *count)) {
        SampleRow row{m_next, readTime, frame->ch1, frame->ch2, frame->levels};
        if (!m_rows(row)) {
            m_rowFailed = true;
            return false;
        }
        // The sink may have raised the number: if row 0 comes back as 120, the next is offered as
        // 121.
        m_next = row.sample + 1;
        // Counts accepted rows only, so time-outs do not use up the limit.
        if (m_limit && ++m_count >= *m_limit) {
            return false;
        }
    } else {
        m_problems(readTime, MeasurementEvent::NoSyncByte);
    }
    return true;
}
