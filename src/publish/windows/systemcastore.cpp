#include "systemcastore.h"

// windows.h first, then wincrypt.h before OpenSSL, which takes back the names they share.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
// clang-format on

namespace {

// Every certificate of one of the user's system stores into `store`, or only those another
// certificate signed (`anchors` false); false when the store cannot be opened.
bool addStore(X509_STORE* store, const wchar_t* name, bool anchors) {
    HCERTSTORE system = CertOpenSystemStoreW(0, name);
    if (system == nullptr) {
        return false;
    }
    const CERT_CONTEXT* certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(system, certificate)) != nullptr) {
        const unsigned char* der = certificate->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded));
        if (x509 != nullptr) {
            // OpenSSL trusts every self-signed certificate of its store as a root, and
            // Windows trusts none of the intermediate store's: only one known to be signed
            // by another is taken from there.
            // So is one OpenSSL cannot use, or one already there.
            if (anchors || X509_self_signed(x509, 0) == 0) {
                X509_STORE_add_cert(store, x509);
            }
            X509_free(x509);
        }
    }
    CertCloseStore(system, 0);
    return true;
}

}  // namespace

bool addSystemCertificates(SSL_CTX* context) {
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    // The user's trusted roots, which take in the machine's and the policy's, and the
    // intermediate CAs: a broker that sends only its own certificate is verified through an
    // intermediate Windows has kept. An intermediate is no anchor of trust: the chain still
    // has to end at a root of the first store.
    const bool read = addStore(store, L"ROOT", true) && addStore(store, L"CA", false);
    // What was passed over leaves nothing behind for later calls to find.
    ERR_clear_error();
    return read;
}

void prepareTls() {
    // Once told not to, OpenSSL reads no configuration even when asked later.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}
