#include "publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>

namespace {

constexpr int kQos = 1;
constexpr std::size_t kWindow = 100;  // enough to keep the line busy, few to hold back
constexpr std::string_view kOnline = "online";
constexpr std::string_view kOffline = "offline";

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The library's reason, with the system's where it is a system error.
std::string reason(int rc) {
    if (rc == MOSQ_ERR_ERRNO) {
        return std::strerror(errno);
    }
    return mosquitto_strerror(rc);
}

}  // namespace

Publisher::Publisher(PublishConfig config, std::string password, std::string who,
                     std::ostream& diagnostics, std::size_t kept)
    : m_config(std::move(config)),
      m_password(std::move(password)),
      m_who(std::move(who)),
      m_diagnostics(diagnostics),
      m_kept(std::max<std::size_t>(kept, 1)),
      m_window(std::clamp<std::size_t>(m_kept / 10, 1, kWindow)),
      m_sampleTopic(m_config.url.prefix + "/sample"),
      m_eventTopic(m_config.url.prefix + "/event"),
      m_statusTopic(m_config.url.prefix + "/status") {}

Publisher::~Publisher() {
    finish();
    if (m_mosq != nullptr) {
        mosquitto_destroy(m_mosq);
    }
}

std::string Publisher::where() const {
    return m_config.url.host + ":" + std::to_string(m_config.url.port);
}

void Publisher::say(const std::string& text) {
    // One write per line: the network thread and the measurement both write here.
    m_diagnostics << (m_who + ": MQTT: " + text + "\n") << std::flush;
}

bool Publisher::start(std::string& error) {
    initLibrary();
    m_mosq = mosquitto_new(nullptr, true, this);
    if (m_mosq == nullptr) {
        error = std::string("cannot set up MQTT: ") + std::strerror(errno);
        return false;
    }
    mosquitto_connect_callback_set(m_mosq, onConnect);
    mosquitto_disconnect_callback_set(m_mosq, onDisconnect);
    mosquitto_publish_callback_set(m_mosq, onPublish);
    mosquitto_reconnect_delay_set(m_mosq, kFirstRetrySeconds, kLastRetrySeconds, true);
    int rc = mosquitto_will_set(m_mosq, m_statusTopic.c_str(), static_cast<int>(kOffline.size()),
                                kOffline.data(), kQos, true);
    if (rc == MOSQ_ERR_SUCCESS && !m_config.url.user.empty()) {
        rc =
            mosquitto_username_pw_set(m_mosq, m_config.url.user.c_str(),
                                      m_config.passwordFile.empty() ? nullptr : m_password.c_str());
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up MQTT: " + reason(rc);
        return false;
    }
    if (m_config.url.tls) {
        rc = m_config.caFile.empty() ? mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                     : mosquitto_tls_set(m_mosq, m_config.caFile.c_str(), nullptr,
                                                         nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = m_config.caFile.empty()
                        ? "cannot use the system's CA store: " + reason(rc)
                        : "--mqtt-ca " + m_config.caFile + ": cannot be used as a CA certificate";
            return false;
        }
    }
    rc = mosquitto_connect_async(m_mosq, m_config.url.host.c_str(), m_config.url.port,
                                 kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        std::lock_guard lock(m_mutex);
        m_toldAway = true;
        say("the broker at " + where() + " cannot be reached (" + reason(rc) +
            "); measuring goes on, the samples are kept and sent once it can");
        m_connecting = std::thread([this] { connectInTheBackground(); });
        return true;
    }
    rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot start the MQTT network thread: " + reason(rc);
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_threadRunning = true;
    return true;
}

std::chrono::seconds Publisher::retryPause(unsigned failures) {
    const unsigned n = std::min(failures, kLastRetrySeconds);
    return std::chrono::seconds(std::min(kFirstRetrySeconds * n * n, kLastRetrySeconds));
}

void Publisher::connectInTheBackground() {
    std::unique_lock lock(m_connectMutex);
    for (unsigned failures = 1;; ++failures) {
        if (m_connectWake.wait_for(lock, retryPause(failures),
                                   [this] { return m_stopConnecting; })) {
            return;
        }
        if (mosquitto_connect_async(m_mosq, m_config.url.host.c_str(), m_config.url.port,
                                    kKeepAliveSeconds) == MOSQ_ERR_SUCCESS &&
            mosquitto_loop_start(m_mosq) == MOSQ_ERR_SUCCESS) {
            std::lock_guard running(m_mutex);
            m_threadRunning = true;
            return;
        }
    }
}

void Publisher::stopConnecting() {
    if (!m_connecting.joinable()) {
        return;
    }
    {
        std::lock_guard lock(m_connectMutex);
        m_stopConnecting = true;
    }
    m_connectWake.notify_all();
    m_connecting.join();
}

void Publisher::publishSample(const SampleRow& row, std::string_view port,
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

void Publisher::publishEvent(const LocalTime& time, MeasurementEvent event) {
    Message message;
    message.kind = Kind::Event;
    message.event = event;
    message.row.time = time;
    std::lock_guard lock(m_mutex);
    offer(message);
}

void Publisher::offer(const Message& message) {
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
    // Each hand-over wakes the library's network thread, which costs the measuring thread
    // several times what the hand-over itself does; so at high rates the messages go in
    // small batches, one wake-up at most every kBatchGap. What waits goes with the next
    // sample or event, with the library's next acknowledgement, or at the end.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastHandOver >= kBatchGap) {
        m_lastHandOver = now;
        feed();
    }
}

void Publisher::hand(const Message& message) {
    m_text.clear();
    const std::string* topic = &m_sampleTopic;
    switch (message.kind) {
        case Kind::Sample:
        case Kind::WindowSample:
            appendSampleJson(m_text, message.row, message.port.data(),
                             message.kind == Kind::WindowSample ? &message.place : nullptr);
            break;
        case Kind::Event:
            topic = &m_eventTopic;
            appendEventJson(m_text, message.row.time, message.event);
            break;
        case Kind::Status:
            topic = &m_statusTopic;
            m_text = m_finished ? kOffline : kOnline;
            break;
    }
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic->c_str(), static_cast<int>(m_text.size()),
                                     m_text.data(), kQos, message.kind == Kind::Status);
    // Without a connection the library keeps the message and sends it once connected.
    if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) {
        m_inLibrary.emplace(mid, message.kind);
    } else if (message.kind == Kind::Sample || message.kind == Kind::WindowSample) {
        ++m_lost;
    }
}

void Publisher::feed() {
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

void Publisher::onConnect(mosquitto*, void* self, int rc) {
    auto& p = *static_cast<Publisher*>(self);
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
    p.m_connected = true;
    p.m_everConnected = true;
    p.m_draining = !p.m_inLibrary.empty();
    if (!p.m_finished) {
        Message online;
        online.kind = Kind::Status;
        p.hand(online);
    }
    p.feed();
}

void Publisher::onDisconnect(mosquitto*, void* self, int rc) {
    auto& p = *static_cast<Publisher*>(self);
    std::lock_guard lock(p.m_mutex);
    p.m_connected = false;
    if (rc != 0 && !p.m_toldAway) {
        p.m_toldAway = true;
        p.say(p.m_everConnected
                  ? "lost the broker at " + p.where() +
                        "; the samples are kept and sent once it is back"
                  : "the broker at " + p.where() + " cannot be reached (" + reason(rc) +
                        "); measuring goes on, the samples are kept and sent "
                        "once it can");
    }
}

void Publisher::onPublish(mosquitto*, void* self, int mid) {
    auto& p = *static_cast<Publisher*>(self);
    std::lock_guard lock(p.m_mutex);
    const auto found = p.m_inLibrary.find(mid);
    if (found == p.m_inLibrary.end()) {
        return;
    }
    if (found->second == Kind::Sample || found->second == Kind::WindowSample) {
        ++p.m_delivered;
    }
    p.m_inLibrary.erase(found);
    if (p.m_inLibrary.empty()) {
        p.m_draining = false;
    }
    p.feed();
    p.m_settled.notify_all();
}

Publisher::Summary Publisher::finish(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    if (m_finished) {
        return m_summary;
    }
    m_finished = true;
    const bool started = m_threadRunning || m_connecting.joinable();
    if (started) {
        feed();
        Message offline;
        offline.kind = Kind::Status;
        hand(offline);
        m_settled.wait_for(lock, wait, [this] { return m_waiting.empty() && m_inLibrary.empty(); });
    }
    lock.unlock();
    stopConnecting();
    lock.lock();
    std::uint64_t onTheirWay = 0;
    for (const auto& [mid, kind] : m_inLibrary) {
        onTheirWay += kind == Kind::Sample || kind == Kind::WindowSample ? 1 : 0;
    }
    for (const Message& message : m_waiting) {
        onTheirWay += message.kind == Kind::Event ? 0 : 1;
    }
    m_summary = {m_published, m_delivered, m_dropped, m_dropped + m_lost + onTheirWay};
    lock.unlock();

    if (m_threadRunning) {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        m_threadRunning = false;
    }
    if (started) {
        std::string text = std::to_string(m_summary.delivered) + " of " +
                           std::to_string(m_summary.published) +
                           " samples delivered to the broker at " + where() + ", " +
                           std::to_string(m_summary.undelivered) + " not delivered";
        if (m_summary.dropped != 0) {
            text += " (" + std::to_string(m_summary.dropped) +
                    " of them dropped, the oldest, while it was away)";
        }
        say(text);
    }
    return m_summary;
}

std::unique_ptr<Publisher> launchPublisher(const PublishConfig& config, const std::string& who,
                                           std::ostream& diagnostics, int& status) {
    constexpr int kOptionFault = 2;
    constexpr int kFailure = 1;
    std::string error;
    std::string password;
    if (!config.passwordFile.empty()) {
        const std::optional<std::string> read = readPasswordFile(config.passwordFile, error);
        if (!read) {
            diagnostics << who << ": " << error << '\n';
            status = kOptionFault;
            return nullptr;
        }
        password = *read;
    }
    if (!config.caFile.empty() && !std::ifstream(config.caFile)) {
        diagnostics << who << ": --mqtt-ca " << config.caFile << ": " << std::strerror(errno)
                    << '\n';
        status = kOptionFault;
        return nullptr;
    }
    auto publisher = std::make_unique<Publisher>(config, password, who, diagnostics);
    if (!publisher->start(error)) {
        diagnostics << who << ": " << error << '\n';
        status = config.caFile.empty() ? kFailure : kOptionFault;
        return nullptr;
    }
    return publisher;
}
