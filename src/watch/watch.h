#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "canvas.h"
#include "feedmessage.h"
#include "fileview.h"
#include "watchedsweep.h"

// "bench3 @ broker.lab": the last level of the topic prefix and the broker's host.
std::string watchPlace(std::string_view prefix, std::string_view host);

// "2026-12-16 09:15:20 +09:00" from the feed's "2026-12-16T09:15:20.004+09:00".
std::string readableFeedTime(std::string_view feedTime);

// One line of the list of benches under a wildcard topic:
// "lab/bench3  online since 2026-12-16 09:15:20 +09:00".
std::string benchListLine(std::string_view prefix, const FeedStatus& status);

// What the bench is doing, as far as its feed tells, in the words its own window uses.
class WatchStatus {
  public:
    void brokerLink(bool up);
    // `now` is when the watcher heard it; a retained status was said before the watcher came.
    void status(const FeedStatus& status, bool retained, const LocalTime& now);
    void event(MeasurementEvent event);
    // True when the status changes with it.
    bool sample();

    // "データ読み込み中", "応答がありません", "offline since 09:15:31", ...
    std::string text() const;

  private:
    enum class State {
        Connecting,
        BrokerAway,
        NothingYet,
        Online,
        Measuring,
        NoReply,
        ReceptionError,
        PortGone,
        Offline,
    };
    State m_state = State::Connecting;
    State m_beforeAway = State::NothingYet;
    std::string m_run;                   // of the last status heard
    std::optional<LocalTime> m_offline;  // when the watcher heard it go offline
};

// A bench watched through its feed: each message read, checked and turned into what the
// window shows, the plot and the status line. Faults are said once per topic and kind on
// `diagnostics`, never drawn, and counted: the count is said at the end.
class Watch {
  public:
    Watch(std::string place, std::ostream& diagnostics);

    struct Result {
        bool drawn = false;
        bool statusChanged = false;
        bool sweepComplete = false;  // the sweep's last column was drawn just now
    };
    Result take(std::string_view topic, std::string_view payload, bool retained,
                const LocalTime& now, Canvas& canvas, const TraceOptions& options);
    Result brokerLink(bool up);
    // The watching has ended: says how many messages were ignored in all, when any were.
    void end() const;

    // "bench3 @ broker.lab: データ読み込み中"
    std::string statusText() const;
    WatchedSweep& sweep() { return m_sweep; }
    const WatchedSweep& sweep() const { return m_sweep; }
    std::uint64_t repeats() const { return m_repeats; }

  private:
    void fault(std::string_view topic, FeedFault fault);

    std::string m_place;
    std::ostream& m_diagnostics;
    WatchStatus m_status;
    WatchedSweep m_sweep;
    std::set<std::pair<std::string, FeedFault>> m_said;
    FeedMessage m_message;  // the last one read, kept for its storage
    std::uint64_t m_faults = 0;
    std::uint64_t m_repeats = 0;
};
