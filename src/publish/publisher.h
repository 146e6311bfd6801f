#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "measurementevent.h"
#include "publishmessage.h"
#include "publishoptions.h"
#include "sweeprecord.h"

struct mosquitto;

// Hands each sample and event to an MQTT broker through the library's own network thread,
// so that the measuring thread never waits for the network (at high rates in small
// batches, at most one wake-up of that thread every 50 ms): <prefix>/sample and
// <prefix>/event at QoS 1, and a retained <prefix>/status, "online" once connected and
// "offline" at the end or, as the broker's last will, when the program dies or loses the
// network.
//
// While the broker is away (at the start, or later) the messages are kept in memory, at
// most `kept` of them, the oldest dropped first, and go out in order once it is back. The
// library tries again after 1 s, then after longer and longer pauses up to 30 s (its own
// backoff: 1, 4, 9, 16, 25, then every 30 s). Delivery is at least once: after a
// reconnection the broker may see a message twice.
class Publisher {
  public:
    static constexpr std::size_t kDefaultKept = 100'000;  // about a day at one a second
    static constexpr std::chrono::milliseconds kEndWait{5000};
    static constexpr int kKeepAliveSeconds = 30;
    static constexpr unsigned kFirstRetrySeconds = 1;
    static constexpr unsigned kLastRetrySeconds = 30;
    // The library's thread is woken at most this often to take messages.
    static constexpr std::chrono::milliseconds kBatchGap{50};

    // What became of the samples, at the end.
    struct Summary {
        std::uint64_t published = 0;    // handed over by the measurement
        std::uint64_t delivered = 0;    // acknowledged by the broker
        std::uint64_t dropped = 0;      // the oldest, while the broker was away too long
        std::uint64_t undelivered = 0;  // dropped, still kept or still on their way at the end
    };

    // `who` begins each line on `diagnostics` ("qm74 --log").
    Publisher(PublishConfig config, std::string password, std::string who,
              std::ostream& diagnostics, std::size_t kept = kDefaultKept);
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Sets the library up, asks for the first connection and starts its network thread.
    // False, with `error`, when the set-up fails (a CA file that cannot be used); a broker
    // that cannot be reached is no failure: it is said on `diagnostics` and tried again.
    bool start(std::string& error);

    // Never waits for the network.
    void publishSample(const SampleRow& row, std::string_view port,
                       const SweepPlace* place = nullptr);
    void publishEvent(const LocalTime& time, MeasurementEvent event);

    // Says "offline", waits at most `wait` for what is still on its way, disconnects and
    // says on `diagnostics` how many samples were not delivered. Only the first call counts.
    Summary finish(std::chrono::milliseconds wait = kEndWait);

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
    // The pause before the attempt after `failures` failed ones, as the library's own.
    static std::chrono::seconds retryPause(unsigned failures);

    // Until the first connection is under way: the library's thread only takes over once
    // a connection has begun, so a broker that is down at the start is tried from here.
    void connectInTheBackground();
    void stopConnecting();

    // The caller holds m_mutex in all of these.
    void offer(const Message& message);
    void hand(const Message& message);
    void feed();
    void say(const std::string& text);
    std::string where() const;

    const PublishConfig m_config;
    const std::string m_password;
    const std::string m_who;
    std::ostream& m_diagnostics;
    const std::size_t m_kept;
    const std::size_t m_window;  // messages the library holds at most at a time
    const std::string m_sampleTopic;
    const std::string m_eventTopic;
    const std::string m_statusTopic;
    mosquitto* m_mosq = nullptr;
    std::thread m_connecting;
    std::mutex m_connectMutex;
    std::condition_variable m_connectWake;
    bool m_stopConnecting = false;

    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::deque<Message> m_waiting;              // not yet handed to the library
    std::unordered_map<int, Kind> m_inLibrary;  // handed, not yet acknowledged
    std::string m_text;                         // the payload being made
    std::chrono::steady_clock::time_point m_lastHandOver{};
    std::uint64_t m_published = 0;
    std::uint64_t m_delivered = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_lost = 0;  // refused by the library itself
    bool m_connected = false;
    bool m_draining = false;  // the library sends again what it held when the connection broke
    bool m_everConnected = false;
    bool m_toldAway = false;  // the broker's absence has been said
    bool m_finished = false;
    bool m_threadRunning = false;  // the library's network thread
    Summary m_summary;
};

// Starts publishing for a run of the program as `config` asks: reads the password file and
// starts the publisher. nullptr when it cannot, after one line on `diagnostics`; `status`
// is then 2 for an option's fault, 1 for anything else.
std::unique_ptr<Publisher> launchPublisher(const PublishConfig& config, const std::string& who,
                                           std::ostream& diagnostics, int& status);
