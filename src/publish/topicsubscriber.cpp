/*
 * Keeps a subscription to a broker alive on one network thread and passes what arrives to a
 * listener. watchConfig checks the URL, launchTopicSubscriber reads the password and starts the
 * subscriber, and Link::run then connects, serves and pauses in a loop until stop(). The library
 * calls Link's callbacks from inside that loop; they and run() share the state flags under
 * m_mutex. The listener is called with m_mutex held, so it must not call stop() from a callback.
 */
#include "topicsubscriber.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>

#include "brokerclient.h"
#include "exitstatus.h"
#include "tlscontext.h"

namespace {

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;
// It also bounds how long a quiet connection delays stop().
constexpr int kLoopMilliseconds = 100;  // how often the thread looks for the end
// The largest message the feed may send (the watcher's reader, kLargestFeedMessage, drops
// a larger one unread), and room for its topic and the packet's header.
constexpr int kLargestPayload = 64 * 1024;
// 65536 + 1024 = 66560 bytes, told to the broker on connecting.
constexpr int kLargestPacket = kLargestPayload + 1024;
// A level of the topic that stands for the wildcard while the URL is checked as --mqtt's.
constexpr std::string_view kWildcardStandIn = "qm74-wildcard-level";

// How long the broker keeps a watcher's session while it is away.
constexpr std::uint32_t kSessionExpirySeconds = 600;

// A client id no other watcher has: "qm74-watch-" and 16 random hex digits.
std::string sessionId() {
    // Made once per Link and used again at each reconnection, which is how the broker finds the
    // session it kept.
    std::random_device random;
    std::uniform_int_distribution<std::uint32_t> digit(0, 15);
    std::string id = "qm74-watch-";
    for (int i = 0; i < 16; ++i) {
        id += "0123456789abcdef"[digit(random)];
    }
    return id;
}

// Whether each + and # stands alone at a level, # only at the last.
bool wildcardsFit(std::string_view prefix) {
    // Walks the levels between slashes: "lab/+/x" and "lab/#" fit, while "lab+" (not alone) and
    // "#/x" (not last) do not. An empty prefix is one empty level and fits.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = prefix.find('/', start);
        const std::string_view level = prefix.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (level.find_first_of("+#") != std::string_view::npos && level != "+" &&
            !(level == "#" && end == std::string_view::npos)) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

}  // namespace

std::optional<WatchConfig> watchConfig(const std::string& url, const PublishArguments& options,
                                       std::string& error) {
    // The URL is read as --mqtt reads it, with each wildcard level standing in as a word.
    std::string checked;
    std::string_view rest = url;
    const std::size_t scheme = rest.find("://");
    // The search starts after "://", so the scheme's own slashes are not taken for the start of
    // the topic. Without a scheme the prefix stays empty and the URL goes to publishConfig
    // unchanged.
    const std::size_t slash =
        scheme == std::string_view::npos ? std::string_view::npos : rest.find('/', scheme + 3);
    const std::string_view prefix =
        slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    const bool wildcard = prefix.find_first_of("+#") != std::string_view::npos;
    if (wildcard) {
        if (!wildcardsFit(prefix)) {
            error = "--watch: + and # stand alone at a level of the topic, # only at the last";
            return std::nullopt;
        }
        // `slash` is a real position here, since a wildcard was found in the text after it.
        checked = std::string(rest.substr(0, slash + 1));
        for (const char c : prefix) {
            if (c == '+' || c == '#') {
                checked += kWildcardStandIn;
            } else {
                checked += c;
            }
        }
    } else {
        checked = url;
    }
    PublishArguments arguments = options;
    arguments.url = checked;
    std::optional<PublishConfig> config = publishConfig(arguments, error);
    if (!config) {
        // Its words, under this option's name.
        for (const std::string_view name : {"--mqtt '", "--mqtt URL"}) {
            // The character after --mqtt is part of the match, so a message that begins with
            // --mqtt-ca or --mqtt-password-file keeps its name.
            if (error.starts_with(name)) {
                error = "--watch" + error.substr(std::string_view("--mqtt").size());
                break;
            }
        }
        if (wildcard) {
            // The words name the URL as given.
            const auto restore = [&error](const std::string& from, std::string_view to) {
                if (const std::size_t at = error.find(from); at != std::string::npos) {
                    error = error.substr(0, at) + std::string(to) + error.substr(at + from.size());
                }
            };
            // First the whole URL, then the topic alone; each call puts back the first match only
            // and leaves the text as it is when there is none.
            restore(checked, url);
            restore(checked.substr(slash + 1), prefix);
        }
        return std::nullopt;
    }
    config->url.prefix = std::string(prefix);
    return WatchConfig{std::move(*config), wildcard};
}

// What the network thread works on. That thread holds a share of it, so it lives at least as long
// as run().
class TopicSubscriber::Link {
  public:
    Link(PublishConfig config, std::string password, std::vector<std::string> topics,
         std::string who, std::ostream& diagnostics, SubscriberListener& listener)
        : m_config(std::move(config)),
          m_password(std::move(password)),
          m_topics(std::move(topics)),
          m_who(std::move(who)),
          m_diagnostics(diagnostics),
          m_listener(listener) {}
    // The client goes in the destructor's body, before the members, so m_tls outlives the client
    // that was set up with it.
    ~Link() {
        if (m_mosq != nullptr) {
            mosquitto_destroy(m_mosq);
        }
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    std::string where() const { return brokerPlace(m_config.url); }

    bool setUp(std::string& error, int& status) {
        // Stands for each failure below except a failed makeTlsContext, which sets its own.
        status = kExitFailure;
        if (m_config.url.tls) {
            m_tls = makeTlsContext(m_config.caFile, m_config.url.host, error, status);
            if (!m_tls) {
                return false;
            }
        }
        prepareMqttLibrary();
        // A session of its own that the broker keeps across a break: what the bench sends
        // while this watcher or the broker is away comes when it is back.
        m_mosq = mosquitto_new(sessionId().c_str(), false, this);
        if (m_mosq == nullptr) {
            error = std::string("cannot set up MQTT: ") + std::strerror(errno);
            return false;
        }
        // Tells the library that the program brings its own thread, since run() drives
        // mosquitto_loop itself.
        mosquitto_threaded_set(m_mosq, true);
        mosquitto_connect_v5_callback_set(m_mosq, onConnect);
        mosquitto_disconnect_v5_callback_set(m_mosq, onDisconnect);
        mosquitto_subscribe_v5_callback_set(m_mosq, onSubscribe);
        mosquitto_message_v5_callback_set(m_mosq, onMessage);
        mosquitto_log_callback_set(m_mosq, onLog);
        // The session expiry and the packet limit sent on connecting are properties of MQTT 5.
        const int rc = mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot set up MQTT: " + brokerReason(rc);
            return false;
        }
        return setBrokerLogin(m_mosq, m_config, m_password, m_tls.get(), error);
    }

    // Each pass is one connection attempt and, if it succeeds, the whole life of that connection.
    // The lock is released around connectAndServe because the callbacks run inside it on this same
    // thread and take m_mutex themselves.
    void run() {
        std::unique_lock lock(m_mutex);
        for (unsigned failures = 0; !m_stop;) {
            m_connectedThisTime = false;
            m_tlsFailure.clear();
            lock.unlock();
            const int rc = connectAndServe();
            // Saved before anything else can change it, for the reason tellBreak gives.
            const int error = errno;
            lock.lock();
            if (m_stop) {
                break;
            }
            // Also a broker never reached: the window says so.
            if (m_up || !m_toldDown) {
                m_up = false;
                // Further failed attempts of the same outage leave the listener alone until
                // onSubscribe clears this.
                m_toldDown = true;
                m_listener.brokerLink(false);
            }
            tellBreak(rc, error);
            // Three attempts that never connect count 1, 2, 3; if the fourth connects and later
            // breaks, the count is 1 again and the pauses start over.
            failures = m_connectedThisTime ? 1 : failures + 1;
            // stop() cuts the pause short, and the predicate keeps a spurious wake-up from ending
            // it.
            m_changed.wait_for(lock, brokerRetryPause(failures), [this] { return m_stop; });
        }
        lock.unlock();
        // The session ends with the watcher: the broker keeps nothing more for it.
        mosquitto_property* properties = nullptr;
        mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 0);
        // The expiry of 0 replaces the 600 s given on connecting. Without a connection the call
        // fails, and the session lasts until that time runs out at the broker.
        const int rc = mosquitto_disconnect_v5(m_mosq, 0, properties);
        mosquitto_property_free_all(&properties);
        if (rc == MOSQ_ERR_SUCCESS) {
            // One more pass, so that the library can send what it still has queued.
            mosquitto_loop(m_mosq, kLoopMilliseconds, 1);
        }
    }

    // Set under the mutex so that a thread about to pause cannot miss it. A pause ends at once and
    // a served connection after the current loop pass; a connect call has to return first.
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }

  private:
    // Success from the connect call does not yet mean that the broker accepted: its answer arrives
    // in the loop, through onConnect. Returns the first error, or success when the end was asked
    // for.
    int connectAndServe() {
        mosquitto_property* properties = nullptr;
        mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kLargestPacket);
        mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                     kSessionExpirySeconds);
        int rc = mosquitto_connect_bind_v5(m_mosq, m_config.url.host.c_str(), m_config.url.port,
                                           kKeepAliveSeconds, nullptr, properties);
        mosquitto_property_free_all(&properties);
        while (rc == MOSQ_ERR_SUCCESS && !stopAsked()) {
            rc = mosquitto_loop(m_mosq, kLoopMilliseconds, 1);
        }
        return rc;
    }
    bool stopAsked() {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

    // The caller holds m_mutex.
    void say(const std::string& text) {
        m_diagnostics << (m_who + ": MQTT: " + text + "\n") << std::flush;
    }
    // Writes one line per outage: m_told silences the later attempts until onConnect succeeds. A
    // TLS failure comes first because it names the cause more closely than `rc`.
    void tellBreak(int rc, int error) {
        if (m_told) {
            return;
        }
        m_told = true;
        if (!m_tlsFailure.empty()) {
            say(m_tlsFailure + "; trying again");
        } else if (m_everConnected) {
            say("lost the broker at " + where() + "; trying again");
        } else {
            // Puts back the errno of the failed attempt for brokerReason.
            errno = error;
            say("the broker at " + where() + " cannot be reached (" + brokerReason(rc) +
                "); trying again");
        }
    }

    static void onConnect(mosquitto* mosq, void* self, int rc, int, const mosquitto_property*) {
        auto& p = *static_cast<Link*>(self);
        std::lock_guard lock(p.m_mutex);
        if (rc != 0) {
            // Setting m_told here also keeps tellBreak from adding a second line for the same
            // refusal.
            if (!p.m_told) {
                p.m_told = true;
                p.say("the broker at " + p.where() + " refused the connection (" +
                      mosquitto_reason_string(rc) + "); trying again");
            }
            return;
        }
        // Only a connection that follows a reported trouble is announced; a smooth first one stays
        // quiet.
        if (p.m_told) {
            p.say("connected to the broker at " + p.where());
        }
        p.m_told = false;
        p.m_everConnected = true;
        p.m_connectedThisTime = true;
        // The library takes pointers to non-const characters, which is why m_topics is not const.
        // The pointers are good for this call only.
        std::vector<char*> topics;
        for (std::string& topic : p.m_topics) {
            topics.push_back(topic.data());
        }
        mosquitto_subscribe_multiple(mosq, nullptr, static_cast<int>(topics.size()), topics.data(),
                                     kQos, 0, nullptr);
    }
    // The link counts as up from here and not from onConnect, so the listener hears
    // brokerLink(true) once the broker has answered the subscription, and before subscribed().
    static void onSubscribe(mosquitto*, void* self, int, int, const int*,
                            const mosquitto_property*) {
        auto& p = *static_cast<Link*>(self);
        std::lock_guard lock(p.m_mutex);
        if (!p.m_up) {
            p.m_up = true;
            p.m_toldDown = false;
            p.m_listener.brokerLink(true);
        }
        p.m_listener.subscribed();
    }
    // Nothing to do: run() learns of a break from the code that mosquitto_loop returns.
    static void onDisconnect(mosquitto*, void*, int, const mosquitto_property*) {}
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mosquitto_property*) {
        auto& p = *static_cast<Link*>(self);
        std::lock_guard lock(p.m_mutex);
        // Messages still arriving after stop() has set the flag are dropped.
        if (p.m_stop) {
            return;
        }
        // The payload is copied by its length, as it has no terminating zero to rely on and the
        // library frees the message after the callback.
        p.m_listener.message(message->topic,
                             std::string(static_cast<const char*>(message->payload),
                                         static_cast<std::size_t>(message->payloadlen)),
                             message->retain);
    }
    static void onLog(mosquitto* mosq, void* self, int level, const char* text) {
        // Tested before the lock is taken: onConnect subscribes with m_mutex held, and a debug
        // line logged by that call would otherwise wait for a mutex its own thread holds.
        if (level != MOSQ_LOG_ERR) {
            return;
        }
        auto& p = *static_cast<Link*>(self);
        std::lock_guard lock(p.m_mutex);
        // The first failure recognised in an attempt is kept. A text that is not one leaves the
        // string empty, so a later line can still fill it; run() clears it before each attempt.
        if (p.m_tlsFailure.empty()) {
            p.m_tlsFailure = tlsHandshakeFailure(mosq, p.m_config, text).value_or("");
        }
    }

    const PublishConfig m_config;
    const std::string m_password;
    std::vector<std::string> m_topics;
    const std::string m_who;
    std::ostream& m_diagnostics;
    SubscriberListener& m_listener;
    TlsContext m_tls;
    mosquitto* m_mosq = nullptr;

    // Guards the flags and m_tlsFailure below, and is held while the listener is called or a line
    // is written.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_tlsFailure;
    bool m_stop = false;
    // True from the broker's answer to the subscription until run() sees the break.
    bool m_up = false;
    bool m_toldDown = false;
    // A line about the trouble has been written and no connection has succeeded since.
    bool m_told = false;
    bool m_everConnected = false;
    bool m_connectedThisTime = false;
};

TopicSubscriber::TopicSubscriber(PublishConfig config, std::string password,
                                 std::vector<std::string> topics, std::string who,
                                 std::ostream& diagnostics, SubscriberListener& listener)
    : m_link(std::make_shared<Link>(std::move(config), std::move(password), std::move(topics),
                                    std::move(who), diagnostics, listener)) {}

TopicSubscriber::~TopicSubscriber() { stop(); }

// The set-up runs on the caller's thread, so its errors can be returned; failures to reach the
// broker come later and go to the diagnostics and the listener.
bool TopicSubscriber::start(std::string& error, int& status) {
    if (!m_link->setUp(error, status)) {
        return false;
    }
    // The lambda holds its own shared_ptr to the link.
    m_network = std::thread([link = m_link] { link->run(); });
    return true;
}

// Can be called again, as the destructor does: the flag is then already set and the thread no
// longer joinable. Not for the network thread, which cannot join itself.
void TopicSubscriber::stop() {
    m_link->stop();
    if (m_network.joinable()) {
        m_network.join();
    }
}

std::string TopicSubscriber::where() const { return m_link->where(); }

std::unique_ptr<TopicSubscriber> launchTopicSubscriber(const PublishConfig& config,
                                                       std::vector<std::string> topics,
                                                       const std::string& who,
                                                       std::ostream& diagnostics,
                                                       SubscriberListener& listener, int& status) {
    const std::optional<std::string> password = brokerPassword(config, who, diagnostics, status);
    if (!password) {
        return nullptr;
    }
    auto subscriber = std::make_unique<TopicSubscriber>(config, *password, std::move(topics), who,
                                                        diagnostics, listener);
    std::string error;
    // No thread is running after a failed start, so destroying the subscriber on return has
    // nothing to join.
    if (!subscriber->start(error, status)) {
        diagnostics << (who + ": " + error + '\n') << std::flush;
        return nullptr;
    }
    return subscriber;
}
