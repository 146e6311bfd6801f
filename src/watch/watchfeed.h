#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "topicsubscriber.h"

// The topics of a bench's feed under its prefix: sample, event and status.
std::vector<std::string> feedTopics(const std::string& prefix);

// Carries the feed from the subscriber's network thread to the window's: what comes is
// queued, and `wake` is called when the queue was empty, so that a burst costs the window
// one wake-up; the window then takes all that waits.
class WatchFeed : public SubscriberListener {
  public:
    struct Item {
        bool link = false;  // the broker's connection changed: `up`
        bool up = false;
        std::string topic;
        std::string payload;
        bool retained = false;
    };

    explicit WatchFeed(std::function<void()> wake) : m_wake(std::move(wake)) {}

    std::vector<Item> take();

    void brokerLink(bool up) override;
    void message(const std::string& topic, std::string payload, bool retained) override;

  private:
    void push(Item item);

    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::vector<Item> m_waiting;
};

// The benches under a topic with wildcards that have a status on the broker, one line each
// on `out` ("lab/bench3  online since 2026-12-16 09:15:20 +09:00"), sorted by topic: the
// retained statuses the broker sends on subscribing, collected until `quiet` passes without
// one. 0 when listed, 1 when the broker did not answer within `deadline`, 2 for an option's
// fault (a password file, a CA file).
int listBenches(const WatchConfig& config, std::ostream& out, std::ostream& err,
                std::chrono::milliseconds quiet = std::chrono::milliseconds(500),
                std::chrono::milliseconds deadline = std::chrono::seconds(10));
