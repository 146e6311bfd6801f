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

bool addSystemCertificates(SSL_CTX* context) {
    // The user's trusted roots, which take in the machine's and the policy's.
    HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (roots == nullptr) {
        return false;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    const CERT_CONTEXT* certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(roots, certificate)) != nullptr) {
        const unsigned char* der = certificate->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded));
        if (x509 != nullptr) {
            // A certificate OpenSSL cannot use, or one already there, is passed over.
            X509_STORE_add_cert(store, x509);
            X509_free(x509);
        }
    }
    CertCloseStore(roots, 0);
    // What was passed over leaves nothing behind for later calls to find.
    ERR_clear_error();
    return true;
}

void prepareTls() {
    // Once told not to, OpenSSL reads no configuration even when asked later.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}
