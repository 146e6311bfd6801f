/*
 * Turns address text into raw bytes with OpenSSL's parser, which allocates its result, so the
 * bytes are copied out before that is freed.
 */
#include "ipaddress.h"

#include <openssl/asn1.h>
#include <openssl/x509v3.h>

std::optional<std::vector<unsigned char>> ipAddressBytes(const std::string& text) {
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(text.c_str());
    if (address == nullptr) {
        return std::nullopt;
    }
    const unsigned char* bytes = ASN1_STRING_get0_data(address);
    std::vector<unsigned char> result(bytes, bytes + ASN1_STRING_length(address));
    ASN1_OCTET_STRING_free(address);
    return result;
}
