/*
 * Runs a private mosquitto broker as a child process, prepares the certificates and password file
 * for a TLS one, and watches topics through a libmosquitto client. Broker's constructor writes the
 * configuration and start() launches a process on it, so port and settings stay the same over
 * restarts. Subscriber's callbacks run on the library's network thread and store what arrives
 * under a mutex; its waiting methods sleep on the condition variable those callbacks notify. The
 * files of a TLS broker have to exist before it is started.
 */
#include "broker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "pseudoterminal.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Applies to each wait separately: stop() can spend it once on SIGTERM and once more on SIGKILL.
constexpr auto kBrokerDeadline = 10s;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A completed TCP handshake is enough and no MQTT is spoken, so the same check serves plain and
// TLS listeners.
bool acceptsConnections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::vector<std::string> environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    return env;
}

// Runs a tool of the test (openssl, mosquitto_passwd) to its end within 30 s; throws with
// what it said when it fails.
void runTool(const std::vector<std::string>& command, const fs::path& output) {
    // A time-out yields nullopt, which also differs from 0 and so throws too. ChildProcess appends
    // to its output file, so the message can include what earlier tools wrote there.
    if (runToEnd(command, environment(), output, 30s) != 0) {
        std::ifstream file(output);
        std::stringstream said;
        said << file.rdbuf();
        throw std::runtime_error(command.front() + ": " + said.str());
    }
}

// The library has to be initialised before its other functions are used, and several Subscribers
// may be constructed in one process.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname() reads the choice back. The socket is
// closed before returning because the broker has to bind the port itself; nothing reserves it from
// then on.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

void signBrokerCertificate(const fs::path& folder, const std::string& ca) {
    const auto p = [&folder](const std::string& name) { return (folder / name).string(); };
    const fs::path said = folder / "openssl.txt";
    const std::string ossl = "/usr/bin/openssl";
    // An existing CA is reused, so clients that already trust it also accept later broker
    // certificates. The broker's key and certificate are made anew on every call.
    if (!fs::exists(folder / (ca + ".pem"))) {
        runTool({ossl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=Test " + ca + " CA", "-keyout", p(ca + ".key"), "-out", p(ca + ".pem")},
                said);
    }
    runTool({ossl, "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
             p("broker.key"), "-out", p("broker.csr")},
            said);
    // Clients connect to an IP address, which is matched against this extension. The temporary
    // stream closes at the end of the statement, so the text is on disk before openssl reads it.
    std::ofstream(folder / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
    runTool({ossl, "x509", "-req", "-in", p("broker.csr"), "-CA", p(ca + ".pem"), "-CAkey",
             p(ca + ".key"), "-CAcreateserial", "-days", "2", "-extfile", p("san.ext"), "-out",
             p("broker.pem")},
            said);
}

Broker::Tls tlsBrokerFiles(const fs::path& folder, const std::string& ca,
                           const std::vector<BrokerUser>& users) {
    // Order matters, as both calls write broker.pem. With `ca` "other", the lab certificate is
    // made first and then replaced by one signed by "other", while the returned caFile is still
    // lab.pem.
    signBrokerCertificate(folder, "lab");
    if (ca != "lab") {
        signBrokerCertificate(folder, ca);
    }
    const fs::path passwd = folder / "passwd";
    fs::remove(passwd);
    for (const BrokerUser& user : users) {
        std::vector<std::string> command = {"/usr/bin/mosquitto_passwd", "-b"};
        // The option -c creates the file afresh and would drop users added before, so only the
        // first user gets it. Without users, no password file is made.
        if (!fs::exists(passwd)) {
            command.emplace_back("-c");
        }
        command.insert(command.end(), {passwd.string(), user.name, user.password});
        runTool(command, folder / "passwd.txt");
        const fs::path file = folder / (user.name + ".pw");
        std::ofstream(file) << user.password << '\n';
        ::chmod(file.c_str(), 0600);
    }
    return {folder / "lab.pem", folder / "broker.pem", folder / "broker.key", passwd};
}

// The port is picked once here, not in start(). The body reads m_folder because `folder` has been
// moved from, and the configuration is flushed when the stream closes at the end of the
// constructor.
Broker::Broker(fs::path folder, std::optional<Tls> tls, Persistence persistence)
    : m_folder(std::move(folder)), m_port(freeLoopbackPort()), m_tls(tls.has_value()) {
    std::ofstream conf(m_folder / "mosquitto.conf");
    conf << "listener " << m_port << " 127.0.0.1\n";
    if (tls) {
        conf << "cafile " << tls->caFile.string() << "\ncertfile " << tls->certFile.string()
             << "\nkeyfile " << tls->keyFile.string() << "\npassword_file "
             << tls->passwordFile.string() << "\nallow_anonymous false\n";
    } else {
        conf << "allow_anonymous true\n";
    }
    if (persistence == Persistence::Saved) {
        conf << "persistence true\npersistence_location " << m_folder.string() << "/\n";
    } else {
        conf << "persistence false\n";
    }
    // Run as root, it would otherwise change to a user that may not write here.
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr) {
        conf << "user " << user->pw_name << '\n';
    }
}

Broker::~Broker() { stop(); }

// Call it only while the broker is stopped: the new process is spawned before the old m_process is
// released, and both would want the same port. The log is appended to over restarts.
void Broker::start() {
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/mosquitto", "-c",
                                 (m_folder / "mosquitto.conf").string()},
        environment(), m_folder / "broker.log");
    if (!eventually([this] { return acceptsConnections(m_port); }, kBrokerDeadline)) {
        throw std::runtime_error("the broker did not come up on port " + std::to_string(m_port));
    }
}

void Broker::stop() {
    // terminate() returns an optional, so an exit status of 0 still counts as ended. A paused
    // broker does not act on SIGTERM until it is resumed, so it is killed after the deadline.
    if (m_process && !m_process->terminate(kBrokerDeadline)) {
        m_process->signal(SIGKILL, kBrokerDeadline);
    }
    m_process.reset();
}

void Broker::kill() {
    if (m_process) {
        // Waiting for the end matters, since the port has to be released before a following
        // start().
        m_process->signal(SIGKILL, kBrokerDeadline);
    }
    m_process.reset();
}

void Broker::pause() {
    if (m_process) {
        // ChildProcess::signal() waits for the process to end, which a stop signal does not cause;
        // a zero time-out makes it return at once.
        m_process->signal(SIGSTOP, std::chrono::milliseconds(0));
    }
}

void Broker::resume() {
    if (m_process) {
        m_process->signal(SIGCONT, std::chrono::milliseconds(0));
    }
}

std::string Broker::url(const std::string& prefix, const std::string& user) const {
    return std::string(m_tls ? "mqtts://" : "mqtt://") + (user.empty() ? "" : user + "@") +
           "127.0.0.1:" + std::to_string(m_port) + "/" + prefix;
}

Subscriber::Subscriber(std::uint16_t port, std::string topicFilter, SubscriberOptions options)
    : m_filter(std::move(topicFilter)) {
    initLibrary();
    // The library accepts a null client id only together with a clean session, so both follow from
    // the same condition.
    const bool clean = options.clientId.empty();
    m_mosq = mosquitto_new(clean ? nullptr : options.clientId.c_str(), clean, this);
    mosquitto_connect_callback_set(m_mosq, onConnect);
    mosquitto_subscribe_callback_set(m_mosq, onSubscribe);
    mosquitto_message_callback_set(m_mosq, onMessage);
    // A constant delay of one second without back-off brings the client back soon after a broker
    // restart.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    if (!options.user.empty()) {
        mosquitto_username_pw_set(m_mosq, options.user.c_str(), options.password.c_str());
    }
    if (!options.caFile.empty()) {
        mosquitto_tls_set(m_mosq, options.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    // This does not wait for the connection; the network thread started next completes it, and
    // waitSubscribed() reports the result. The callbacks are set beforehand so that no event is
    // missed.
    mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10);
    mosquitto_loop_start(m_mosq);
}

// Disconnecting first lets the network thread finish, which the unforced stop then joins. Only
// after that may the client and the members its callbacks use go away.
Subscriber::~Subscriber() {
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

void Subscriber::onConnect(mosquitto* mosq, void* self, int rc) {
    auto& s = *static_cast<Subscriber*>(self);
    if (rc == 0) {
        // Subscribing here instead of in the constructor repeats it after each reconnect, which a
        // clean session needs because the broker has forgotten the filter.
        mosquitto_subscribe(mosq, nullptr, s.m_filter.c_str(), 1);
    }
}

void Subscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto& s = *static_cast<Subscriber*>(self);
    std::lock_guard lock(s.m_mutex);
    // Never reset, so it means subscribed at least once, even if the connection has dropped since.
    s.m_subscribed = true;
    s.m_changed.notify_all();
}

void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& s = *static_cast<Subscriber*>(self);
    std::lock_guard lock(s.m_mutex);
    // The library frees the message after the callback, so it is copied. The payload has no
    // terminating null and is taken by its length.
    s.m_messages.push_back({message->topic,
                            std::string(static_cast<const char*>(message->payload),
                                        static_cast<std::size_t>(message->payloadlen)),
                            message->retain});
    s.m_changed.notify_all();
}

bool Subscriber::waitSubscribed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_subscribed; });
}

std::vector<Subscriber::Message> Subscriber::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::string> Subscriber::payloads(const std::string& topic) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> result;
    for (const Message& message : m_messages) {
        if (message.topic == topic) {
            result.push_back(message.payload);
        }
    }
    return result;
}

// Counts from the Subscriber's construction, not from this call: with two messages already there,
// waiting for one more takes a `count` of 3. A QoS 1 redelivery counts as well.
bool Subscriber::waitFor(const std::string& topic, std::size_t count,
                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const Message& message : m_messages) {
            n += message.topic == topic ? 1 : 0;
        }
        return n >= count;
    });
}

// The key must be followed directly by its colon. In {"port":"COM2","count":17}, "count" gives 17,
// ended by the brace, and "port" gives COM2.
std::string jsonField(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) {
        return {};
    }
    std::size_t begin = at + key.size();
    std::size_t end = json.find_first_of(",}", begin);
    // A quoted value may contain commas or braces, so its end is searched again as the next quote.
    if (json[begin] == '"') {
        ++begin;
        end = json.find('"', begin);
    }
    return json.substr(begin, end - begin);
}
