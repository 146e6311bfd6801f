/*
 * Opens the master, then the slave by the name the system reports, and hands both descriptors to
 * the caller, who must close them.
 */
#include "ptypair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

PtyPair openPtyPair() {
    PtyPair pair;
    pair.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (pair.master < 0 || ::grantpt(pair.master) != 0 || ::unlockpt(pair.master) != 0 ||
        ::ptsname_r(pair.master, name, sizeof name) != 0) {
        // Saved first, since close() may change errno and the exception must carry the original
        // cause.
        const int error = errno;
        if (pair.master >= 0) {
            ::close(pair.master);
        }
        throw std::system_error(error, std::generic_category(), "pseudo-terminal");
    }
    pair.slavePath = name;
    pair.slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pair.slave < 0) {
        const int error = errno;
        ::close(pair.master);
        throw std::system_error(error, std::generic_category(), pair.slavePath);
    }
    return pair;
}
