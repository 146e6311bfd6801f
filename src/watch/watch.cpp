/*
 * Turns a bench's feed messages and the broker link's ups and downs into plot updates and a status
 * line. Watch::take decodes each message, then passes a fault to the diagnostics, a sample to the
 * WatchedSweep, and an event or status to the WatchStatus. WatchStatus is a small state machine
 * whose text is built on demand from its state. The Result tells the caller what changed, and the
 * free functions format the places and times.
 */
#include "watch.h"

#include <cstdio>
#include <utility>

namespace {
// The bench's own words on its status line.
const char* const kMeasuring = "データ読み込み中";
const char* const kNoResponse = "応答がありません";
const char* const kReceptionError = "データ受信エラー";
}  // namespace

// Without a slash the whole prefix stands for the bench. "lab/bench3" has its slash at 3, so the
// text from 4 on is kept.
std::string watchPlace(std::string_view prefix, std::string_view host) {
    const std::size_t slash = prefix.rfind('/');
    const std::string_view bench =
        slash == std::string_view::npos ? prefix : prefix.substr(slash + 1);
    return std::string(bench) + " @ " + std::string(host);
}

std::string readableFeedTime(std::string_view feedTime) {
    // The parse is only a check: the fixed positions below hold for no other text, and substr
    // throws when its start is past the end. In "2026-12-16T09:15:26.123+09:00" the time starts at
    // 11 and the offset at 23, past the milliseconds.
    const std::optional<LocalTime> t = parseFeedTime(feedTime);
    if (!t) {
        return std::string(feedTime);
    }
    // The date and time to the second, with the bench's offset from UTC.
    return std::string(feedTime.substr(0, 10)) + " " + std::string(feedTime.substr(11, 8)) + " " +
           std::string(feedTime.substr(23));
}

std::string benchListLine(std::string_view prefix, const FeedStatus& status) {
    const std::string since = readableFeedTime(status.run);
    return std::string(prefix) + "  " +
           (status.online ? "online since " + since : "offline, its run of " + since + " ended");
}

void WatchStatus::brokerLink(bool up) {
    if (!up) {
        // Only a state the feed gave is remembered. If a second failed attempt saved BrokerAway
        // over it, the link's return would have nothing to go back to.
        if (m_state != State::BrokerAway && m_state != State::Connecting) {
            m_beforeAway = m_state;
        }
        m_state = State::BrokerAway;
        return;
    }
    // Until the feed says otherwise, the bench is as it was before the break.
    if (m_state == State::Connecting || m_state == State::BrokerAway) {
        // On the first connection this is still NothingYet. After Measuring, down, down, up it is
        // Measuring again.
        m_state = m_beforeAway;
    }
}

void WatchStatus::status(const FeedStatus& status, bool retained, const LocalTime& now) {
    m_run = status.run;
    if (status.online) {
        m_offline.reset();
        // A status can be heard again while samples flow, so Measuring is kept; any other state
        // gives way to Online.
        if (m_state != State::Measuring) {
            m_state = State::Online;
        }
        return;
    }
    m_state = State::Offline;
    // The hearing time of a retained status says nothing about when the bench stopped, so it is
    // left empty and text() names the run instead.
    m_offline = retained ? std::nullopt : std::optional<LocalTime>(now);
}

// The state set here lasts until a sample, a status or another event replaces it. PortBack goes to
// Measuring without waiting for a sample.
void WatchStatus::event(MeasurementEvent event) {
    switch (event) {
        case MeasurementEvent::NoReply:
            m_state = State::NoReply;
            break;
        case MeasurementEvent::NoSyncByte:
            m_state = State::ReceptionError;
            break;
        case MeasurementEvent::PortGone:
            m_state = State::PortGone;
            break;
        case MeasurementEvent::PortBack:
            m_state = State::Measuring;
            break;
    }
}

// Compares states rather than texts, so the frequent case builds no strings.
bool WatchStatus::sample() { return std::exchange(m_state, State::Measuring) != State::Measuring; }

std::string WatchStatus::text() const {
    switch (m_state) {
        case State::Connecting:
            return "connecting to the broker";
        case State::BrokerAway:
            return "the broker cannot be reached; trying again";
        case State::NothingYet:
            return "no bench has sent to this topic yet";
        case State::Online:
            return "online since " + readableFeedTime(m_run);
        case State::Measuring:
            return kMeasuring;
        case State::NoReply:
            return kNoResponse;
        case State::ReceptionError:
            return kReceptionError;
        case State::PortGone:
            return "the bench's port is gone";
        case State::Offline:
            break;
    }
    // Reached only when Offline, and status() sets m_offline anew each time it enters that state,
    // so no older time can show.
    if (!m_offline) {
        return "offline, its run of " + readableFeedTime(m_run) + " ended";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", m_offline->year,
                  m_offline->month, m_offline->day, m_offline->hour, m_offline->minute,
                  m_offline->second);
    return std::string("offline since ") + text;
}

Watch::Watch(std::string place, std::ostream& diagnostics)
    : m_place(std::move(place)), m_diagnostics(diagnostics) {}

void Watch::end() const {
    if (m_faults > 0) {
        m_diagnostics << ("qm74 --watch: " + std::to_string(m_faults) +
                          (m_faults == 1 ? " message" : " messages") + " ignored in all\n")
                      << std::flush;
    }
}

std::string Watch::statusText() const { return m_place + ": " + m_status.text(); }

// Every fault is counted, but emplace reports an insertion only for a new pair of topic and fault,
// so a bench repeating one bad message prints one line.
void Watch::fault(std::string_view topic, FeedFault fault) {
    ++m_faults;
    if (m_said.emplace(std::string(topic), fault).second) {
        m_diagnostics << ("qm74 --watch: " + std::string(topic) + ": " + feedFaultText(fault) +
                          "; such messages are ignored and counted\n")
                      << std::flush;
    }
}

Watch::Result Watch::take(std::string_view topic, std::string_view payload, bool retained,
                          const LocalTime& now, Canvas& canvas, const TraceOptions& options) {
    // m_message is overwritten by each call, so nothing taken from it may be kept past the next
    // one.
    decodeFeedMessage(topic, payload, m_message);
    const FeedMessage& message = m_message;
    Result result;
    if (message.fault != FeedFault::None) {
        fault(topic, message.fault);
        return result;
    }
    if (const auto* sample = std::get_if<FeedSample>(&message.fact)) {
        const WatchedSweep::Outcome outcome = m_sweep.take(*sample, canvas, options);
        // Repeats and late samples leave both the plot and the status as they were.
        if (outcome == WatchedSweep::Outcome::Drawn || outcome == WatchedSweep::Outcome::NewSweep) {
            result.drawn = true;
            result.statusChanged = m_status.sample();
            const std::size_t last = WatchedSweep::kColumns - 1;
            // The drawn sample must itself be in column 600: an earlier column filled in
            // afterwards does not report completion again. A log's sample 1201 counts, as 1201 %
            // 601 is 600. Gaps elsewhere in the sweep do not prevent it.
            result.sweepComplete =
                m_sweep.rowAtColumn(last) != nullptr &&
                (sample->column ? *sample->column == last
                                : sample->row.sample % WatchedSweep::kColumns == last);
        } else if (outcome == WatchedSweep::Outcome::Repeat) {
            ++m_repeats;
        }
        return result;
    }
    // Events and statuses are rare: the text itself tells whether the line changes.
    const std::string before = m_status.text();
    // At most one of these matches, as the fact holds a single alternative.
    if (const auto* event = std::get_if<FeedEvent>(&message.fact)) {
        m_status.event(event->event);
    } else if (const auto* status = std::get_if<FeedStatus>(&message.fact)) {
        m_status.status(*status, retained, now);
    }
    result.statusChanged = m_status.text() != before;
    return result;
}

Watch::Result Watch::brokerLink(bool up) {
    // Taken before the change, so that repeated failed attempts, which leave the text alone,
    // report nothing.
    const std::string before = m_status.text();
    m_status.brokerLink(up);
    Result result;
    result.statusChanged = m_status.text() != before;
    return result;
}
