/*
 * Queues what a subscriber hears for a consumer on another thread, and separately lists the
 * benches that have a retained status. On the feed side, both listener callbacks wrap what they
 * hear in an Item and put it in one mutex-guarded queue, which the consumer empties in a single
 * call. The listing side runs start to end in one call: it subscribes with its own collector,
 * waits for the subscription, then for a silence, and prints what was gathered. The two sides
 * share no state, only the listener interface.
 */
#include "watchfeed.h"

#include <condition_variable>
#include <map>
#include <utility>

#include "exitstatus.h"
#include "feedmessage.h"
#include "watch.h"

std::vector<std::string> feedTopics(const std::string& prefix) {
    return {prefix + "/sample", prefix + "/event", prefix + "/status"};
}

std::vector<WatchFeed::Item> WatchFeed::take() {
    std::lock_guard lock(m_mutex);
    // Leaves an empty queue behind, which is what makes the next push call the wake again.
    return std::exchange(m_waiting, {});
}

void WatchFeed::push(Item item) {
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = m_waiting.empty();
        m_waiting.push_back(std::move(item));
    }
    // Called after the lock is released: the mutex is not recursive, so a wake that ran take()
    // directly would otherwise lock it twice on one thread.
    if (first) {
        m_wake();
    }
}

void WatchFeed::brokerLink(bool up) { push(Item{true, up, {}, {}, false}); }

void WatchFeed::message(const std::string& topic, std::string payload, bool retained) {
    push(Item{false, false, topic, std::move(payload), retained});
}

namespace {

// The statuses heard, by topic prefix; `answered` once the broker took the subscription.
class StatusCollector : public SubscriberListener {
  public:
    void brokerLink(bool) override {}
    void subscribed() override {
        std::lock_guard lock(m_mutex);
        m_answered = true;
        m_last = std::chrono::steady_clock::now();
        m_changed.notify_all();
    }
    void message(const std::string& topic, std::string payload, bool retained) override {
        // Only what the broker keeps: under # the live feed would never fall quiet.
        if (!retained) {
            return;
        }
        const FeedMessage message = decodeFeedMessage(topic, payload);
        std::lock_guard lock(m_mutex);
        if (const auto* status = std::get_if<FeedStatus>(&message.fact)) {
            m_statuses[std::string(feedPrefix(topic))] = *status;
        }
        // Any retained message restarts the silence, even one that is no status.
        m_last = std::chrono::steady_clock::now();
        m_changed.notify_all();
    }

    // False when the broker did not take the subscription by `deadline`.
    bool waitQuiet(std::chrono::milliseconds quiet,
                   std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_until(lock, deadline, [this] { return m_answered; })) {
            return false;
        }
        // m_last is read again on each turn because message() moves it while the wait has the lock
        // released. With quiet at 500 ms, a subscription at 0 ms and one status at 300 ms end the
        // wait at 800 ms. The deadline covers only the wait for the subscription.
        while (std::chrono::steady_clock::now() < m_last + quiet) {
            m_changed.wait_until(lock, m_last + quiet);
        }
        return true;
    }
    std::map<std::string, FeedStatus> statuses() {
        std::lock_guard lock(m_mutex);
        return m_statuses;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_answered = false;
    std::chrono::steady_clock::time_point m_last{};
    std::map<std::string, FeedStatus> m_statuses;
};

}  // namespace

int listBenches(const WatchConfig& config, std::ostream& out, std::ostream& err,
                std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) {
    // Fixed before the launch, so the time spent launching counts against the deadline.
    const auto until = std::chrono::steady_clock::now() + deadline;
    // Declared before the subscriber and therefore destroyed after it.
    StatusCollector collector;
    int status = kExitFailure;
    // No level may follow # in an MQTT filter, so lab/# stays as it is and the collector picks out
    // the statuses, while lab/+ becomes lab/+/status.
    const std::string pattern = config.broker.url.prefix.ends_with("#")
                                    ? config.broker.url.prefix
                                    : config.broker.url.prefix + "/status";
    const auto subscriber =
        launchTopicSubscriber(config.broker, {pattern}, "qm74 --watch", err, collector, status);
    if (!subscriber) {
        return status;
    }
    if (!collector.waitQuiet(quiet, until)) {
        err << ("qm74 --watch: no answer from the broker at " + subscriber->where() + " within " +
                std::to_string(deadline.count() / 1000) + " s\n")
            << std::flush;
        return kExitFailure;
    }
    subscriber->stop();
    const auto statuses = collector.statuses();
    // An empty list is still a success: the note goes to err, out gets no lines and the result is
    // kExitOk.
    if (statuses.empty()) {
        err << ("qm74 --watch: no bench under " + config.broker.url.prefix +
                " has a status on the broker at " + subscriber->where() + "\n")
            << std::flush;
    }
    for (const auto& [prefix, benchStatus] : statuses) {
        out << benchListLine(prefix, benchStatus) << '\n';
    }
    out << std::flush;
    return kExitOk;
}
