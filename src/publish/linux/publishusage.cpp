// The publishing options' usage as this system's program states it.
#include "publishoptions.h"

// The raw literal keeps its line breaks and indentation as typed. A const pointer has internal
// linkage by default, so other files can link to it only through an earlier extern declaration.
const char* const kPublishUsage =
    R"(  --mqtt URL     also publish each sample and event to an MQTT broker:
                 mqtt://[user@]host[:port]/topic/prefix, or mqtts://... for TLS
  --mqtt-ca FILE the CA certificate of an mqtts broker (default: the system's CA store)
  --mqtt-password-file FILE
                 the password of the URL's user, on the file's first line; the file
                 must be yours and not readable by group or others; over mqtts://
                 only, or to a broker on this machine
)";
