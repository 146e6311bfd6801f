#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "publishoptions.h"

struct mosquitto;
struct ssl_ctx_st;

// What the feed's publisher and a watcher's subscriber do alike as clients of the broker:
// the library's set-up, the pause between attempts, the login and TLS, the words for a
// failure.

// Sets OpenSSL and libmosquitto up, once for the program.
void prepareMqttLibrary();

// The pause before the attempt after `failures` failed ones to reach a broker: 1, 4, 9, 16,
// 25, then 30 s.
std::chrono::seconds brokerRetryPause(unsigned failures);

// The library's reason for `rc`, with the system's words where it is a system error (errno).
std::string brokerReason(int rc);

// "host:port", as the lines about the broker name it.
std::string brokerPlace(const MqttUrl& url);

// The password of the file the configuration names ("" without one); nullopt when it
// cannot be read, said on `diagnostics` after `who`, with `status`.
std::optional<std::string> brokerPassword(const PublishConfig& config, const std::string& who,
                                          std::ostream& diagnostics, int& status);

// Gives `mosq` the URL's user with `password` and, for mqtts, the TLS context `tls` as it
// is (the certificates read at the start). False with `error` set when the library refuses.
bool setBrokerLogin(mosquitto* mosq, const PublishConfig& config, const std::string& password,
                    ssl_ctx_st* tls, std::string& error);

// Why the TLS handshake with the broker failed, read from the library's TLS session while
// it still has one (its log callback at an error, `text` the library's line); nullopt
// without a session.
std::optional<std::string> tlsHandshakeFailure(mosquitto* mosq, const PublishConfig& config,
                                               const char* text);
