#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "childprocess.h"

struct mosquitto;

// A free TCP port on the loopback interface, as the kernel hands one out.
std::uint16_t freeLoopbackPort();

// An MQTT broker of the test's own (Debian's mosquitto): on a free loopback port, with its
// configuration, log and saved sessions in `folder`, stopped when the helper goes. Never a
// system service.
class Broker {
  public:
    struct Tls {
        std::filesystem::path caFile;
        std::filesystem::path certFile;
        std::filesystem::path keyFile;
        std::filesystem::path passwordFile;  // mosquitto_passwd's; no anonymous clients
    };

    // Persistence::Saved: sessions and retained messages survive a stop, as on a real broker
    // that is restarted; Persistence::None: a restarted broker holds nothing from before.
    enum class Persistence { Saved, None };

    explicit Broker(std::filesystem::path folder, std::optional<Tls> tls = std::nullopt,
                    Persistence persistence = Persistence::Saved);
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Starts it and waits (at most 10 s) until it takes connections; throws when it does not.
    void start();
    // SIGTERM: it saves its sessions and ends (at most 10 s, then it is killed).
    void stop();
    // SIGKILL, paused or not: it ends without acknowledging anything more or saving.
    void kill();
    // SIGSTOP and SIGCONT: while paused its connections stay up and nothing is answered,
    // as over a slow link.
    void pause();
    void resume();
    std::uint16_t port() const { return m_port; }
    // mqtt://127.0.0.1:<port>/<prefix>, or mqtts://[<user>@]127.0.0.1:<port>/<prefix> for a
    // TLS broker.
    std::string url(const std::string& prefix, const std::string& user = {}) const;

  private:
    std::filesystem::path m_folder;
    std::uint16_t m_port;
    bool m_tls;
    std::unique_ptr<ChildProcess> m_process;
};

// A user of a TLS broker and the password it logs in with.
struct BrokerUser {
    std::string name;
    std::string password;
};

// The CA `ca` (<ca>.pem and <ca>.key in `folder`, made once) signs the certificate of a
// broker reached as 127.0.0.1, broker.pem and broker.key: the broker presents it from its
// next start.
void signBrokerCertificate(const std::filesystem::path& folder, const std::string& ca);

// What a TLS broker of the test reads, in `folder`: its certificate signed by the CA `ca`
// (the CA "lab", which clients are given to trust, is made as well) and mosquitto_passwd's
// file of `users`. Each user's password is also in <name>.pw, which only its owner may
// read, for --mqtt-password-file.
Broker::Tls tlsBrokerFiles(const std::filesystem::path& folder, const std::string& ca,
                           const std::vector<BrokerUser>& users);

// How a Subscriber connects.
struct SubscriberOptions {
    std::string clientId = {};  // empty: the library picks one, with a clean session
    std::string user = {};
    std::string password = {};
    std::filesystem::path caFile = {};  // set: TLS
};

// A client that watches topics and keeps every message it gets, with QoS 1. A persistent
// one (clean session off, fixed client id) keeps its subscription on the broker while it
// or the broker is away, so that nothing published meanwhile is lost to it.
class Subscriber {
  public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;
    };
    Subscriber(std::uint16_t port, std::string topicFilter, SubscriberOptions options = {});
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // True once subscribed, within the time-out.
    bool waitSubscribed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<Message> messages() const;
    // The payloads of the messages on `topic`, in the order they came.
    std::vector<std::string> payloads(const std::string& topic) const;
    // Waits until `count` messages on `topic` have come; false after the time-out.
    bool waitFor(const std::string& topic, std::size_t count, std::chrono::milliseconds timeout);

  private:
    static void onConnect(mosquitto* mosq, void* self, int rc);
    static void onSubscribe(mosquitto* mosq, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto* mosq, void* self, const struct mosquitto_message* message);

    std::string m_filter;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
    bool m_subscribed = false;
};

// One field of a flat JSON object as its text ("17", "\"COM2\"" unquoted to COM2), or
// empty when it is not there. Enough for the messages the program publishes.
std::string jsonField(const std::string& json, const std::string& name);
