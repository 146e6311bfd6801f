#include "systemcastore.h"

#include <openssl/ssl.h>

bool addSystemCertificates(SSL_CTX* context) {
    return SSL_CTX_set_default_verify_paths(context) == 1;
}

// The system's own configuration (/etc/ssl/openssl.cnf) applies, as in every program.
void prepareTls() {}
