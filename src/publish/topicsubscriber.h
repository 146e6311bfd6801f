#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "publishoptions.h"

// The options of a watcher: --watch URL with --mqtt-ca and --mqtt-password-file under the
// rules of --mqtt. Its topic may hold the wildcards + (a whole level) and # (the last level)
// to list the benches under it.
struct WatchConfig {
    PublishConfig broker;  // broker.url.prefix: the bench's topic prefix, or a pattern
    bool wildcard = false;
};

// nullopt with `error` set when the URL or the options do not fit.
std::optional<WatchConfig> watchConfig(const std::string& url, const PublishArguments& options,
                                       std::string& error);

// Hears what the subscriber's network thread hears; called on that thread, must not wait.
class SubscriberListener {
  public:
    virtual ~SubscriberListener() = default;
    // The connection to the broker is up (and the topics asked for) or has broken.
    virtual void brokerLink(bool up) = 0;
    // The broker has taken the subscriptions: the retained messages come first.
    virtual void subscribed() {}
    virtual void message(const std::string& topic, std::string payload, bool retained) = 0;
};

// Subscribes to topics of an MQTT broker through a network thread of its own, at QoS 1,
// as the publisher connects: TLS and a password as --mqtt has them, and after any break
// it tries again after 1 s, then after longer and longer pauses (1, 4, 9, 16, 25, then
// every 30 s). The broker is asked never to send a packet much over 64 KiB (it drops them
// unread); a message over 64 KiB that fits the packet all the same goes to the listener,
// whose reader drops it unread, says it and counts it as the feed's other faults.
class TopicSubscriber {
  public:
    TopicSubscriber(PublishConfig config, std::string password, std::vector<std::string> topics,
                    std::string who, std::ostream& diagnostics, SubscriberListener& listener);
    ~TopicSubscriber();
    TopicSubscriber(const TopicSubscriber&) = delete;
    TopicSubscriber& operator=(const TopicSubscriber&) = delete;

    // Sets the library up (the CA file is read here, once) and starts the network thread.
    // False with `error` and `status` (2 for a CA file that holds no certificate, 1 for a
    // failure of the system).
    bool start(std::string& error, int& status);
    // Disconnects and joins the network thread; the listener hears nothing more.
    void stop();

    std::string where() const;

  private:
    class Link;
    std::shared_ptr<Link> m_link;
    std::thread m_network;
};

// Reads the password file and starts the subscriber; nullptr after one line on
// `diagnostics`, `status` then 2 for an option's fault, 1 for anything else.
std::unique_ptr<TopicSubscriber> launchTopicSubscriber(const PublishConfig& config,
                                                       std::vector<std::string> topics,
                                                       const std::string& who,
                                                       std::ostream& diagnostics,
                                                       SubscriberListener& listener, int& status);
