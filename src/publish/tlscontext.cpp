/*
 * Makes the OpenSSL client context that a broker's certificate is checked against, and puts a
 * failed check into words. makeTlsContext fills the context's store, either from the system's
 * certificates or from the PEM text of a CA file, then turns on peer verification and ties it to
 * the host. An early return frees the half-made context through TlsContextFree, so a caller gets a
 * complete context or none.
 */
#include "tlscontext.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "exitstatus.h"
#include "ipaddress.h"
#include "openedfile.h"
#include "systemcastore.h"

namespace {

// Far more than any CA bundle.
constexpr std::size_t kLargestCaFile = 16 * 1024 * 1024;

// The certificates of the file's text into the context's store; how many.
int addCertificates(SSL_CTX* context, const std::string& text) {
    // The BIO reads `text` in place without copying it, so `text` has to stay unchanged until
    // BIO_free.
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (bio == nullptr) {
        return 0;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (infos == nullptr) {
        return 0;
    }
    // The store still belongs to the context and is not freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        // An entry may hold only a key or a CRL, and its x509 is then null. The store takes its
        // own reference to a certificate, so the whole list can be freed below.
        if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) {
            ++added;
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    return added;
}

}  // namespace

std::string verifyFailure(long result, bool systemStore) {
    std::string text = X509_verify_cert_error_string(result);
    switch (result) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            // With a CA file the option is already in use, so the hint would say nothing new.
            if (systemStore) {
                text += " (--mqtt-ca FILE gives the broker's CA)";
            }
            break;
        default:
            break;
    }
    return text;
}

void TlsContextFree::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

TlsContext makeTlsContext(const std::string& caFile, const std::string& host, std::string& error,
                          int& status) {
    const auto fail = [&](int why, std::string text) {
        status = why;
        error = std::move(text);
        return TlsContext();
    };
    TlsContext context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        return fail(kExitFailure, "cannot set up TLS");
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    if (caFile.empty()) {
        if (!addSystemCertificates(context.get())) {
            return fail(kExitFailure, "cannot use the system's CA store");
        }
    } else {
        const std::string option = "--mqtt-ca " + caFile + ": ";
        OpenedFile file;
        std::string text;
        if (!file.open(caFile)) {
            return fail(kExitFailure, option + file.failure());
        }
        if (!file.isRegularFile()) {
            return fail(kExitUsage, option + "not a file");
        }
        if (!file.read(text, kLargestCaFile)) {
            return fail(kExitFailure, option + file.failure());
        }
        if (addCertificates(context.get(), text) == 0) {
            return fail(kExitUsage,
                        option + "holds no certificate (PEM, -----BEGIN CERTIFICATE-----)");
        }
    }
    // The broker's certificate must be signed by a trusted CA and name the host it was
    // reached by.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Connections made from the context inherit these parameters; `param` belongs to the context.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context.get());
    // An address is compared with the certificate's IP entries and a name with its DNS names, so
    // the host's form picks the call.
    const int named = ipAddressBytes(host).has_value()
                          ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    if (named != 1) {
        return fail(kExitFailure, "cannot set up TLS for the host " + host);
    }
    return context;
}
