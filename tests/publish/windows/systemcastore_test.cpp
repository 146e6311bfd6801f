// The certificate store read for mqtts:// without --mqtt-ca: the trusted roots and the
// intermediate CAs Windows keeps, so that a broker that sends only its own certificate
// verifies once its intermediate is in the store, and still only up to a trusted root.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
// clang-format on

#include "systemcastore.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A root, an intermediate it signed, and a broker's certificate the intermediate signed,
// valid for a hundred years.
const char* const kRoot =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBmDCCAT+gAwIBAgIUYLL5b8eOz8w46pXDtA5HsW55KC4wCgYIKoZIzj0EAwIw\n"
    "GTEXMBUGA1UEAwwOcW03NCB0ZXN0IHJvb3QwIBcNMjYxMjE4MDUwODMyWhgPMjEy\n"
    "NjExMjQwNTA4MzJaMBkxFzAVBgNVBAMMDnFtNzQgdGVzdCByb290MFkwEwYHKoZI\n"
    "zj0CAQYIKoZIzj0DAQcDQgAEYAfxezbZs5qBdi1V0Dxnd7DluVZSiWGCVW0rAjk0\n"
    "n20BblcyAwAItIJlxOxKTZ7+YcZ+V1pklaaj3wF7vrW+ZKNjMGEwHQYDVR0OBBYE\n"
    "FPtxS/Lfc22QjL8Ye209L/zwkrueMB8GA1UdIwQYMBaAFPtxS/Lfc22QjL8Ye209\n"
    "L/zwkrueMA8GA1UdEwEB/wQFMAMBAf8wDgYDVR0PAQH/BAQDAgEGMAoGCCqGSM49\n"
    "BAMCA0cAMEQCICL0T1aNUbnnsX0NoXMuqAG4XN7bq0c8hZaE23k0aSAMAiAo0HPs\n"
    "fgRy/LK/zY17Lfx3Y4GVhqncUMC+GRrLyIHPdQ==\n"
    "-----END CERTIFICATE-----\n";
const char* const kIntermediate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBpDCCAUqgAwIBAgIUApqIcsBM4lgIrx61sx6/+D4qM3YwCgYIKoZIzj0EAwIw\n"
    "GTEXMBUGA1UEAwwOcW03NCB0ZXN0IHJvb3QwIBcNMjYxMjE4MDUwODM0WhgPMjEy\n"
    "NjExMjQwNTA4MzRaMCExHzAdBgNVBAMMFnFtNzQgdGVzdCBpbnRlcm1lZGlhdGUw\n"
    "WTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQwWDo6MNXCkW8A4LLc5nfdnz5+5OH7\n"
    "Frub3rPt51A5N91PiKuhePLKqCU2Ohi6M7mnOLZeKQnEEmqr2x9x6cwso2YwZDAS\n"
    "BgNVHRMBAf8ECDAGAQH/AgEAMA4GA1UdDwEB/wQEAwIBBjAdBgNVHQ4EFgQUE0/p\n"
    "6cU7OdZj8hwEI0cu7mQK2RcwHwYDVR0jBBgwFoAU+3FL8t9zbZCMvxh7bT0v/PCS\n"
    "u54wCgYIKoZIzj0EAwIDSAAwRQIgNm97IOTr0yWffXBlbgutIgqV5AgsiIji/mqu\n"
    "3/chW3cCIQD4l30G9hqBzLc6cOmO6DI4vbQlokGy3H753dd6bGiH1g==\n"
    "-----END CERTIFICATE-----\n";
const char* const kBroker =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBtDCCAVmgAwIBAgIUHIt6ddlRK6kauZi3L44q9bOZzXcwCgYIKoZIzj0EAwIw\n"
    "ITEfMB0GA1UEAwwWcW03NCB0ZXN0IGludGVybWVkaWF0ZTAgFw0yNjEyMTgwNTA4\n"
    "MzVaGA8yMTI2MTEyNDA1MDgzNVowFTETMBEGA1UEAwwKYnJva2VyLmxhYjBZMBMG\n"
    "ByqGSM49AgEGCCqGSM49AwEHA0IABCEMPGucqLLtJm3hAsoAP8Th4VolMzF78d2F\n"
    "vAfPU5pfg9VDt008v05EE/Okb858kYGM4+YPI3bVmPtWawEpLSujeTB3MAkGA1Ud\n"
    "EwQCMAAwFQYDVR0RBA4wDIIKYnJva2VyLmxhYjATBgNVHSUEDDAKBggrBgEFBQcD\n"
    "ATAdBgNVHQ4EFgQUwGpcHAyUr2sx8rIQ41mBKd7IY5cwHwYDVR0jBBgwFoAUE0/p\n"
    "6cU7OdZj8hwEI0cu7mQK2RcwCgYIKoZIzj0EAwIDSQAwRgIhALPvDmt3Fh9039nR\n"
    "oPne61Im4x8K2EVOfjW0GIf2+xNSAiEA5oSmW/4QxLITxjn+9+2oTjxa6LhI+kqK\n"
    "2mG5ul9Fak4=\n"
    "-----END CERTIFICATE-----\n";

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

Certificate fromPem(const char* pem) {
    BIO* bio = BIO_new_mem_buf(pem, -1);
    Certificate certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return certificate;
}

// Into one of the user's system stores, as certmgr.msc or certutil -user -addstore puts it.
void addToSystemStore(const wchar_t* name, const char* pem) {
    const Certificate certificate = fromPem(pem);
    ASSERT_TRUE(certificate);
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate.get(), &der);
    ASSERT_GT(size, 0);
    HCERTSTORE store = CertOpenSystemStoreW(0, name);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der,
                                                 static_cast<DWORD>(size),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(store, 0);
    OPENSSL_free(der);
}

// The verification of the broker's certificate alone (no chain sent) against what the system
// store gave: X509_V_OK or OpenSSL's reason.
long verifyBrokerAgainstTheSystemStore() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    EXPECT_TRUE(addSystemCertificates(context));
    const Certificate broker = fromPem(kBroker);
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    X509_STORE_CTX_init(check, SSL_CTX_get_cert_store(context), broker.get(), nullptr);
    const long result = X509_verify_cert(check) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(check);
    X509_STORE_CTX_free(check);
    SSL_CTX_free(context);
    return result;
}

TEST(SystemCaStore, TakesTheIntermediatesButTrustsOnlyTheRoots) {
    prepareTls();
    ASSERT_EQ(verifyBrokerAgainstTheSystemStore(), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    // The intermediate alone is no anchor of trust.
    addToSystemStore(L"CA", kIntermediate);
    EXPECT_EQ(verifyBrokerAgainstTheSystemStore(), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT);
    // Nor is a root kept among the intermediates, which Windows does not trust either.
    addToSystemStore(L"CA", kRoot);
    EXPECT_EQ(verifyBrokerAgainstTheSystemStore(), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT);
    addToSystemStore(L"ROOT", kRoot);
    EXPECT_EQ(verifyBrokerAgainstTheSystemStore(), X509_V_OK);
}

}  // namespace
