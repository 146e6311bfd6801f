#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "measurementevent.h"
#include "publishmessage.h"
#include "publishoptions.h"
#include "sweeprecord.h"

// Hands each sample and event to an MQTT broker through a network thread of its own, so
// that the measuring thread never waits for the network (at high rates in small batches,
// at most one wake-up of that thread every 20 ms; what waits goes within 20 ms):
// <prefix>/sample and <prefix>/event at QoS 1, and a retained <prefix>/status, "online"
// once connected and "offline" at the end or, as the broker's last will, when the program
// dies, loses the network or cannot say goodbye in time. Each message names the run.
//
// While the broker is away (at the start, or later) the messages are kept in memory, at
// most `kept` of them, the oldest dropped first, and go out in order once it is back. After
// any break, a broker that is down, a lost connection or a certificate that does not
// verify, the thread tries again after 1 s, then after longer and longer pauses (1, 4, 9,
// 16, 25, then every 30 s) until the end. Delivery is at least once: after a reconnection
// the broker may see a message twice.
class Publisher {
  public:
    static constexpr std::size_t kDefaultKept = 100'000;  // about a day at one a second
    static constexpr std::chrono::milliseconds kEndWait{5000};
    // The network thread's own time to end once asked, after the goodbye: it looks at the
    // request at least every kBatchGap.
    static constexpr std::chrono::milliseconds kJoinWait{1000};
    static constexpr int kKeepAliveSeconds = 30;
    // The network thread is woken at most this often to take messages.
    static constexpr std::chrono::milliseconds kBatchGap{20};

    // What became of the samples, at the end.
    struct Summary {
        std::uint64_t published = 0;    // handed over by the measurement
        std::uint64_t delivered = 0;    // acknowledged by the broker
        std::uint64_t dropped = 0;      // the oldest, while the broker was away too long
        std::uint64_t undelivered = 0;  // dropped, still kept or still on their way at the end
    };

    // `run` goes into every message (the start time, isoTimeWithOffset); `who` begins each
    // line on `diagnostics` ("qm74 --log").
    Publisher(PublishConfig config, std::string password, std::string run, std::string who,
              std::ostream& diagnostics, std::size_t kept = kDefaultKept);
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Sets the library up (an mqtts broker's CA file is read here, once) and starts the
    // network thread, which looks the broker up and connects: nothing here waits for the
    // network. False when the set-up fails, with `error` and `status`: 2 for a CA file that
    // holds no certificate, 1 for a failure of the system.
    bool start(std::string& error, int& status);

    // Never waits for the network.
    void publishSample(const SampleRow& row, std::string_view port,
                       const SweepPlace* place = nullptr);
    void publishEvent(const LocalTime& time, MeasurementEvent event);

    // Says "offline" and waits for what is still on its way, within `wait`; when "offline"
    // was not acknowledged by then, the connection is dropped without a goodbye, so that the
    // broker's last will says "offline". Then the network thread is asked to end and joined,
    // within kJoinWait more, wherever it was (a retry's pause, a handshake, the library's
    // loop), and `diagnostics` is told how many samples were not delivered. Only a name
    // lookup or a TCP connection that the system has not given back by then is left behind.
    // Only the first call counts.
    Summary finish(std::chrono::milliseconds wait = kEndWait);
    // Ends without a word or a goodbye, the network thread joined as above: for a run that
    // ends before its first sample.
    void abandon();

  private:
    class Link;
    // Asks the network thread to end, the goodbye until `goodbyeDeadline` when asked for,
    // and joins it.
    void stopNetwork(std::chrono::steady_clock::time_point goodbyeDeadline, bool goodbye);

    // Shared with the network thread, which may outlive this object when it is stuck in a
    // name lookup at the end.
    std::shared_ptr<Link> m_link;
    std::thread m_network;
    bool m_finished = false;
    Summary m_summary;
};

// Starts publishing for a run of the program, which starts now, as `config` asks: reads the
// password file and starts the publisher. nullptr when it cannot, after one line on `diagnostics`;
// `status` is then 2 for an option's fault, 1 for anything else.
std::unique_ptr<Publisher> launchPublisher(const PublishConfig& config, const std::string& who,
                                           std::ostream& diagnostics, int& status);
