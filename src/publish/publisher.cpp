#include "publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "brokerclient.h"
#include "exitstatus.h"
#include "networkreason.h"
#include "tlscontext.h"

namespace {

constexpr int kQos = 1;
constexpr std::size_t kWindow = 100;  // enough to keep the line busy, few to hold back
constexpr std::string_view kOnline = "online";
constexpr std::string_view kOffline = "offline";

}  // namespace

// The state the network thread shares with the measurement: the library's handle, the
// messages kept, and what the thread is asked to do.
class Publisher::Link {
  public:
    Link(PublishConfig config, std::string password, std::string run, std::string who,
         std::ostream& diagnostics, std::size_t kept);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool setUp(std::string& error, int& status);
    // The network thread: connects, runs the library's loop, and after any break waits on
    // the schedule and connects again, until stop() is asked for.
    void run();

    void publishSample(const SampleRow& row, std::string_view port, const SweepPlace* place);
    void publishEvent(const LocalTime& time, MeasurementEvent event);
    // With `goodbye`, says "offline" and waits for what is on its way until `goodbyeDeadline`
    // at most; then asks the thread to stop and waits until `endDeadline` at most. True once
    // the thread has ended.
    bool stop(std::chrono::steady_clock::time_point goodbyeDeadline, bool goodbye,
              std::chrono::steady_clock::time_point endDeadline);
    // What became of the samples; from then on the network thread says nothing more.
    Summary summary();
    // The caller holds m_mutex, or the network thread has been silenced.
    void say(const std::string& text);
    void sayAtTheEnd(const std::string& text);
    std::string where() const;

  private:
    enum class Kind : std::uint8_t { Sample, WindowSample, Event, Status };
    struct Message {
        Kind kind = Kind::Sample;
        MeasurementEvent event = MeasurementEvent::NoReply;
        std::array<char, 8> port{};
        SampleRow row;
        SweepPlace place;
    };

    static void onConnect(mosquitto* mosq, void* self, int rc);
    static void onDisconnect(mosquitto* mosq, void* self, int rc);
    static void onPublish(mosquitto* mosq, void* self, int mid);
    static void onLog(mosquitto* mosq, void* self, int level, const char* text);

    // One connection, from the name lookup to its break; its library status.
    int connectAndServe();
    // Hands over what the batching held back once its gap has passed; how long the library's
    // loop may then wait, so that nothing held back waits longer than kBatchGap. nullopt
    // when the end has been asked for.
    std::optional<std::chrono::milliseconds> tick();
    void disconnectCleanly();
    // The caller holds m_mutex in all of these.
    void tellBreak(int rc, int error);
    void offer(const Message& message);
    int hand(const Message& message);
    void feed();

    const PublishConfig m_config;
    const std::string m_password;
    const std::string m_run;
    const std::string m_who;
    std::ostream& m_diagnostics;
    const std::size_t m_kept;
    const std::size_t m_window;  // messages the library holds at most at a time
    const std::string m_sampleTopic;
    const std::string m_eventTopic;
    const std::string m_statusTopic;
    TlsContext m_tls;
    mosquitto* m_mosq = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_changed;          // settled, stop asked, thread ended
    std::deque<Message> m_waiting;              // not yet handed to the library
    std::unordered_map<int, Kind> m_inLibrary;  // handed, not yet acknowledged
    std::string m_text;                         // the payload being made
    std::chrono::steady_clock::time_point m_lastHandOver{};
    std::chrono::steady_clock::time_point m_deadline{};
    std::uint64_t m_published = 0;
    std::uint64_t m_delivered = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_lost = 0;  // refused by the library itself
    std::string m_tlsFailure;  // why the last handshake failed
    int m_offlineMid = -1;     // "offline", handed at the end
    bool m_connected = false;
    bool m_connectedThisTime = false;
    bool m_draining = false;  // the library sends again what it held when the connection broke
    bool m_everConnected = false;
    bool m_toldAway = false;         // the broker's absence has been said
    bool m_toldCertificate = false;  // the certificate's failure has been said
    bool m_finished = false;
    bool m_stop = false;
    bool m_goodbye = false;  // a clean DISCONNECT: "offline" was acknowledged
    bool m_ended = false;    // the network thread has returned
    bool m_silent = false;   // the summary is said: the thread says nothing more
};

Publisher::Link::Link(PublishConfig config, std::string password, std::string run, std::string who,
                      std::ostream& diagnostics, std::size_t kept)
    : m_config(std::move(config)),
      m_password(std::move(password)),
      m_run(std::move(run)),
      m_who(std::move(who)),
      m_diagnostics(diagnostics),
      m_kept(std::max<std::size_t>(kept, 1)),
      m_window(std::clamp<std::size_t>(m_kept / 10, 1, kWindow)),
      m_sampleTopic(m_config.url.prefix + "/sample"),
      m_eventTopic(m_config.url.prefix + "/event"),
      m_statusTopic(m_config.url.prefix + "/status") {}

Publisher::Link::~Link() {
    if (m_mosq != nullptr) {
        mosquitto_destroy(m_mosq);
    }
}

std::string Publisher::Link::where() const { return brokerPlace(m_config.url); }

void Publisher::Link::say(const std::string& text) {
    if (m_silent) {
        return;
    }
    // One write per line: the network thread and the measurement both write here.
    m_diagnostics << (m_who + ": MQTT: " + text + "\n") << std::flush;
}

bool Publisher::Link::setUp(std::string& error, int& status) {
    status = kExitFailure;
    if (m_config.url.tls) {
        m_tls = makeTlsContext(m_config.caFile, m_config.url.host, error, status);
        if (!m_tls) {
            return false;
        }
    }
    prepareMqttLibrary();
    m_mosq = mosquitto_new(nullptr, true, this);
    if (m_mosq == nullptr) {
        error = std::string("cannot set up MQTT: ") + std::strerror(errno);
        return false;
    }
    // The hand-overs come from the measuring thread and wake this publisher's own thread,
    // which alone talks to the network.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_connect_callback_set(m_mosq, onConnect);
    mosquitto_disconnect_callback_set(m_mosq, onDisconnect);
    mosquitto_publish_callback_set(m_mosq, onPublish);
    mosquitto_log_callback_set(m_mosq, onLog);
    std::string offline;
    appendStatusJson(offline, m_run, kOffline);
    int rc = mosquitto_will_set(m_mosq, m_statusTopic.c_str(), static_cast<int>(offline.size()),
                                offline.data(), kQos, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up MQTT: " + brokerReason(rc);
        return false;
    }
    return setBrokerLogin(m_mosq, m_config, m_password, m_tls.get(), error);
}

void Publisher::Link::run() {
    std::unique_lock lock(m_mutex);
    for (unsigned failures = 0; !m_stop;) {
        m_tlsFailure.clear();
        m_connectedThisTime = false;
        lock.unlock();
        const int rc = connectAndServe();
        const int error = errno;
        lock.lock();
        if (m_stop) {
            break;
        }
        m_connected = false;
        tellBreak(rc, error);
        // A connection that was up starts the schedule again.
        failures = m_connectedThisTime ? 1 : failures + 1;
        m_changed.wait_for(lock, brokerRetryPause(failures), [this] { return m_stop; });
    }
    const bool goodbye = m_goodbye && m_connected;
    lock.unlock();
    if (goodbye) {
        disconnectCleanly();
    } else if (const int fd = mosquitto_socket(m_mosq); fd >= 0) {
        // No DISCONNECT: the broker sees the connection drop and sends the last will.
        dropConnection(fd);
    }
    lock.lock();
    m_ended = true;
    m_changed.notify_all();
}

int Publisher::Link::connectAndServe() {
    // The name lookup and the TCP connection happen here, in this thread, and may take
    // long. (A connection begun without waiting for TCP never gets through its TLS
    // handshake once an earlier one has broken.)
    int rc =
        mosquitto_connect(m_mosq, m_config.url.host.c_str(), m_config.url.port, kKeepAliveSeconds);
    for (std::optional<std::chrono::milliseconds> wait;
         rc == MOSQ_ERR_SUCCESS && (wait = tick());) {
        rc = mosquitto_loop(m_mosq, static_cast<int>(wait->count()), 1);
    }
    return rc;
}

std::optional<std::chrono::milliseconds> Publisher::Link::tick() {
    std::lock_guard lock(m_mutex);
    if (m_stop) {
        return std::nullopt;
    }
    // What the batching held back goes when its gap is over, not with the next sample, which
    // may be a minute away.
    const auto now = std::chrono::steady_clock::now();
    const auto due = m_lastHandOver + kBatchGap;
    if (m_waiting.empty()) {
        return kBatchGap;
    }
    if (now < due) {
        return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(due - now),
                          std::chrono::milliseconds(1), kBatchGap);
    }
    m_lastHandOver = now;
    feed();
    return kBatchGap;
}

void Publisher::Link::disconnectCleanly() {
    if (mosquitto_disconnect(m_mosq) != MOSQ_ERR_SUCCESS) {
        return;
    }
    while (std::chrono::steady_clock::now() < m_deadline &&
           mosquitto_loop(m_mosq, static_cast<int>(kBatchGap.count()), 1) == MOSQ_ERR_SUCCESS) {
    }
}

void Publisher::Link::tellBreak(int rc, int error) {
    if (!m_tlsFailure.empty() || rc == MOSQ_ERR_TLS) {
        if (!m_toldCertificate) {
            m_toldCertificate = true;
            m_toldAway = true;
            say(m_tlsFailure.empty() ? "the TLS handshake with the broker at " + where() +
                                           " failed; the samples are kept, trying again"
                                     : m_tlsFailure + "; the samples are kept, trying again");
        }
        return;
    }
    if (m_toldAway) {
        return;
    }
    m_toldAway = true;
    if (m_everConnected) {
        say("lost the broker at " + where() + "; the samples are kept and sent once it is back");
        return;
    }
    errno = error;
    say("the broker at " + where() + " cannot be reached (" + brokerReason(rc) +
        "); measuring goes on, the samples are kept and sent once it can");
}

void Publisher::Link::publishSample(const SampleRow& row, std::string_view port,
                                    const SweepPlace* place) {
    Message message;
    message.kind = place != nullptr ? Kind::WindowSample : Kind::Sample;
    message.row = row;
    if (place != nullptr) {
        message.place = *place;
    }
    std::copy_n(port.begin(), std::min(port.size(), message.port.size() - 1), message.port.begin());
    std::lock_guard lock(m_mutex);
    ++m_published;
    offer(message);
}

void Publisher::Link::publishEvent(const LocalTime& time, MeasurementEvent event) {
    Message message;
    message.kind = Kind::Event;
    message.event = event;
    message.row.time = time;
    std::lock_guard lock(m_mutex);
    offer(message);
}

void Publisher::Link::offer(const Message& message) {
    if (m_finished || m_mosq == nullptr) {
        return;
    }
    if (!m_waiting.empty() && m_waiting.size() + m_inLibrary.size() >= m_kept) {
        if (m_waiting.front().kind != Kind::Event) {
            ++m_dropped;
        }
        m_waiting.pop_front();
    }
    m_waiting.push_back(message);
    // Each hand-over wakes the network thread, which costs the measuring thread several
    // times what the hand-over itself does; so at high rates the messages go in small
    // batches, one wake-up at most every kBatchGap. What waits is taken by the network
    // thread itself within kBatchGap.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastHandOver >= kBatchGap) {
        m_lastHandOver = now;
        feed();
    }
}

int Publisher::Link::hand(const Message& message) {
    m_text.clear();
    const std::string* topic = &m_sampleTopic;
    switch (message.kind) {
        case Kind::Sample:
        case Kind::WindowSample:
            appendSampleJson(m_text, m_run, message.row, message.port.data(),
                             message.kind == Kind::WindowSample ? &message.place : nullptr);
            break;
        case Kind::Event:
            topic = &m_eventTopic;
            appendEventJson(m_text, m_run, message.row.time, message.event);
            break;
        case Kind::Status:
            topic = &m_statusTopic;
            appendStatusJson(m_text, m_run, m_finished ? kOffline : kOnline);
            break;
    }
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic->c_str(), static_cast<int>(m_text.size()),
                                     m_text.data(), kQos, message.kind == Kind::Status);
    // Without a connection the library keeps the message and sends it once connected.
    if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) {
        m_inLibrary.emplace(mid, message.kind);
        return mid;
    }
    if (message.kind == Kind::Sample || message.kind == Kind::WindowSample) {
        ++m_lost;
    }
    return -1;
}

void Publisher::Link::feed() {
    // Only over a connection, and only once what the library held when the last one broke
    // has been acknowledged: it sends that again after a reconnection, and must not be
    // overtaken by newer messages.
    if (!m_connected || m_draining) {
        return;
    }
    while (!m_waiting.empty() && m_inLibrary.size() < m_window) {
        hand(m_waiting.front());
        m_waiting.pop_front();
    }
}

void Publisher::Link::onConnect(mosquitto*, void* self, int rc) {
    auto& p = *static_cast<Link*>(self);
    std::lock_guard lock(p.m_mutex);
    if (rc != 0) {
        if (!p.m_toldAway) {
            p.m_toldAway = true;
            p.say("the broker at " + p.where() + " refused the connection (" +
                  mosquitto_connack_string(rc) + "); trying again");
        }
        return;
    }
    if (p.m_toldAway) {
        p.say("connected to the broker at " + p.where());
    }
    p.m_toldAway = false;
    p.m_toldCertificate = false;
    p.m_connected = true;
    p.m_connectedThisTime = true;
    p.m_everConnected = true;
    p.m_draining = !p.m_inLibrary.empty();
    if (!p.m_finished) {
        Message online;
        online.kind = Kind::Status;
        p.hand(online);
    }
    p.feed();
}

void Publisher::Link::onDisconnect(mosquitto*, void* self, int) {
    auto& p = *static_cast<Link*>(self);
    std::lock_guard lock(p.m_mutex);
    p.m_connected = false;
}

void Publisher::Link::onPublish(mosquitto*, void* self, int mid) {
    auto& p = *static_cast<Link*>(self);
    std::lock_guard lock(p.m_mutex);
    const auto found = p.m_inLibrary.find(mid);
    if (found == p.m_inLibrary.end()) {
        return;
    }
    if (found->second == Kind::Sample || found->second == Kind::WindowSample) {
        ++p.m_delivered;
    }
    if (mid == p.m_offlineMid) {
        p.m_goodbye = true;
    }
    p.m_inLibrary.erase(found);
    if (p.m_inLibrary.empty()) {
        p.m_draining = false;
    }
    p.feed();
    p.m_changed.notify_all();
}

void Publisher::Link::onLog(mosquitto* mosq, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR) {
        return;
    }
    // The handshake has failed; the library is about to drop its TLS session, so the
    // reason is read now.
    auto& p = *static_cast<Link*>(self);
    std::lock_guard lock(p.m_mutex);
    if (p.m_tlsFailure.empty()) {
        p.m_tlsFailure = tlsHandshakeFailure(mosq, p.m_config, text).value_or("");
    }
}

bool Publisher::Link::stop(std::chrono::steady_clock::time_point goodbyeDeadline, bool goodbye,
                           std::chrono::steady_clock::time_point endDeadline) {
    std::unique_lock lock(m_mutex);
    m_finished = true;
    // The thread's own goodbye (DISCONNECT) keeps to the same deadline.
    m_deadline = goodbyeDeadline;
    if (goodbye && m_connected) {
        feed();
        Message offline;
        offline.kind = Kind::Status;
        m_offlineMid = hand(offline);
    }
    if (goodbye) {
        m_changed.wait_until(lock, goodbyeDeadline,
                             [this] { return m_waiting.empty() && m_inLibrary.empty(); });
    }
    m_stop = true;
    m_changed.notify_all();
    return m_changed.wait_until(lock, endDeadline, [this] { return m_ended; });
}

Publisher::Summary Publisher::Link::summary() {
    std::lock_guard lock(m_mutex);
    std::uint64_t onTheirWay = 0;
    for (const auto& [mid, kind] : m_inLibrary) {
        onTheirWay += kind == Kind::Sample || kind == Kind::WindowSample ? 1 : 0;
    }
    for (const Message& message : m_waiting) {
        onTheirWay += message.kind == Kind::Event ? 0 : 1;
    }
    m_silent = true;
    return {m_published, m_delivered, m_dropped, m_dropped + m_lost + onTheirWay};
}

void Publisher::Link::sayAtTheEnd(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_diagnostics << (m_who + ": MQTT: " + text + "\n") << std::flush;
}

Publisher::Publisher(PublishConfig config, std::string password, std::string run, std::string who,
                     std::ostream& diagnostics, std::size_t kept)
    : m_link(std::make_shared<Link>(std::move(config), std::move(password), std::move(run),
                                    std::move(who), diagnostics, kept)) {}

Publisher::~Publisher() { finish(); }

bool Publisher::start(std::string& error, int& status) {
    if (!m_link->setUp(error, status)) {
        return false;
    }
    m_network = std::thread([link = m_link] { link->run(); });
    return true;
}

void Publisher::publishSample(const SampleRow& row, std::string_view port,
                              const SweepPlace* place) {
    m_link->publishSample(row, port, place);
}

void Publisher::publishEvent(const LocalTime& time, MeasurementEvent event) {
    m_link->publishEvent(time, event);
}

void Publisher::stopNetwork(std::chrono::steady_clock::time_point goodbyeDeadline, bool goodbye) {
    const auto endDeadline =
        std::max(goodbyeDeadline, std::chrono::steady_clock::now()) + kJoinWait;
    if (m_link->stop(goodbyeDeadline, goodbye, endDeadline)) {
        m_network.join();
    } else {
        // In a name lookup or a TCP connection that the system has not given back: nothing
        // can stop it. It ends on its own and holds its share of the link until then.
        m_network.detach();
    }
}

Publisher::Summary Publisher::finish(std::chrono::milliseconds wait) {
    if (m_finished) {
        return m_summary;
    }
    m_finished = true;
    const bool started = m_network.joinable();
    if (started) {
        stopNetwork(std::chrono::steady_clock::now() + wait, true);
    }
    m_summary = m_link->summary();
    if (started) {
        std::string text = std::to_string(m_summary.delivered) + " of " +
                           std::to_string(m_summary.published) +
                           " samples delivered to the broker at " + m_link->where() + ", " +
                           std::to_string(m_summary.undelivered) + " not delivered";
        if (m_summary.dropped != 0) {
            text += " (" + std::to_string(m_summary.dropped) +
                    " of them dropped, the oldest, while it was away)";
        }
        m_link->sayAtTheEnd(text);
    }
    return m_summary;
}

void Publisher::abandon() {
    if (m_finished) {
        return;
    }
    m_finished = true;
    if (m_network.joinable()) {
        stopNetwork(std::chrono::steady_clock::now(), false);
    }
    m_summary = m_link->summary();
}

std::unique_ptr<Publisher> launchPublisher(const PublishConfig& config, const std::string& who,
                                           std::ostream& diagnostics, int& status) {
    const std::optional<std::string> password = brokerPassword(config, who, diagnostics, status);
    if (!password) {
        return nullptr;
    }
    auto publisher = std::make_unique<Publisher>(
        config, *password, isoTimeWithOffset(localTimeNow()), who, diagnostics);
    std::string error;
    if (!publisher->start(error, status)) {
        diagnostics << (who + ": " + error + '\n') << std::flush;
        return nullptr;
    }
    return publisher;
}
