// The end of the log's usage with --mqtt as this system's program states it.
#include "publishinglogcopy.h"

const char* const kPublishingLogNote =
    R"( With --mqtt the CSV stays the complete
record: a broker that is away costs the measurement nothing, and at the end standard
error says how many samples did not reach it.)";
