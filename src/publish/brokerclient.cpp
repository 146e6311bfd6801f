/*
 * Turns the publish configuration into what a libmosquitto client needs and turns the library's
 * failures into text. The password read by brokerPassword goes on to setBrokerLogin, which reports
 * refusals through brokerReason. No connection is made here, and the only state kept between calls
 * is the once flag of the library set-up.
 */
#include "brokerclient.h"

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "networkreason.h"
#include "systemcastore.h"
#include "tlscontext.h"

namespace {

constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLastRetrySeconds = 30;

}  // namespace

void prepareMqttLibrary() {
    static std::once_flag once;
    // Threads arriving together wait here until the first has finished, so none goes on with a
    // half-initialised library.
    std::call_once(once, [] {
        prepareTls();
        mosquitto_lib_init();
    });
}

std::chrono::seconds brokerRetryPause(unsigned failures) {
    // Clamping comes before squaring: 0 counts as 1, and n * n stays at most 900, so a long outage
    // cannot overflow it. 5 failures give 25 s; 6 give 36, cut to 30.
    const unsigned n = std::clamp(failures, 1U, kLastRetrySeconds);
    return std::chrono::seconds(std::min(kFirstRetrySeconds * n * n, kLastRetrySeconds));
}

std::string brokerReason(int rc) {
    if (rc == MOSQ_ERR_ERRNO) {
        // errno must still be the failing call's; Publisher's tellBreak puts it back before
        // calling.
        return networkReason(errno);
    }
    return mosquitto_strerror(rc);
}

std::string brokerPlace(const MqttUrl& url) { return url.host + ":" + std::to_string(url.port); }

std::optional<std::string> brokerPassword(const PublishConfig& config, const std::string& who,
                                          std::ostream& diagnostics, int& status) {
    if (config.passwordFile.empty()) {
        return std::string();
    }
    std::string error;
    std::optional<std::string> password = readPasswordFile(config.passwordFile, error, status);
    if (!password) {
        diagnostics << (who + ": " + error + '\n') << std::flush;
    }
    return password;
}

bool setBrokerLogin(mosquitto* mosq, const PublishConfig& config, const std::string& password,
                    ssl_ctx_st* tls, std::string& error) {
    int rc = MOSQ_ERR_SUCCESS;
    // Without a user in the URL the password is not handed over either. A null password means none
    // is sent, unlike an empty one.
    if (!config.url.user.empty()) {
        rc = mosquitto_username_pw_set(mosq, config.url.user.c_str(),
                                       config.passwordFile.empty() ? nullptr : password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && tls != nullptr) {
        // With 0 the library applies no TLS defaults of its own to the context.
        rc = mosquitto_int_option(mosq, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_void_option(mosq, MOSQ_OPT_SSL_CTX, tls);
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up MQTT: " + brokerReason(rc);
        return false;
    }
    return true;
}

std::optional<std::string> tlsHandshakeFailure(mosquitto* mosq, const PublishConfig& config,
                                               const char* text) {
    auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(mosq));
    if (ssl == nullptr) {
        return std::nullopt;
    }
    const std::string where = brokerPlace(config.url);
    const long verified = SSL_get_verify_result(ssl);
    // OpenSSL also gives X509_V_OK when the peer presented no certificate, so other handshake
    // failures fall through to the library's text.
    if (verified != X509_V_OK) {
        return "the broker's certificate at " + where +
               " does not verify: " + verifyFailure(verified, config.caFile.empty());
    }
    return "the TLS handshake with the broker at " + where + " failed: " + text;
}
