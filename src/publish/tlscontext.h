#pragma once

#include <memory>
#include <string>

struct ssl_ctx_st;

struct TlsContextFree {
    void operator()(ssl_ctx_st* context) const;
};

// What an mqtts broker's certificate is checked against, made once at the start, so that
// every connection of the run trusts the same certificates whatever becomes of the file.
using TlsContext = std::unique_ptr<ssl_ctx_st, TlsContextFree>;

// The certificates of `caFile` (empty: the system's CA store); the broker's certificate
// must name `host` (a name or an address). nullptr when it cannot be made, with `error`
// and `status`: 2 for a CA file that is not one (no certificate in it, not a file), 1 for
// a failure of the system (a file that cannot be opened or read).
TlsContext makeTlsContext(const std::string& caFile, const std::string& host, std::string& error,
                          int& status);

// Why a broker's certificate did not verify, from OpenSSL's verify result. When the system's
// store was used and no CA of it signed the certificate, it adds that --mqtt-ca gives the
// broker's CA: a bench PC's store may lack a lab's CA or a public one it has not needed yet.
std::string verifyFailure(long result, bool systemStore);
