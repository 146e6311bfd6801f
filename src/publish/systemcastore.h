#pragma once

struct ssl_ctx_st;

// The system's trusted CA certificates into the context's store: the CA bundle OpenSSL
// was built to use on Linux, the certificate store's trusted roots and intermediate CAs on
// Windows. False when the store cannot be read.
bool addSystemCertificates(ssl_ctx_st* context);

// Readies OpenSSL before the MQTT library starts it. On Windows no OpenSSL configuration
// file is read: the folder built in as its place is one any user could create.
void prepareTls();
