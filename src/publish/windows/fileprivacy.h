#pragma once

#include <cstdint>
#include <ostream>

#include "accesslist.h"

// What a file's security says: who owns it and who may do what with it.
struct FileSecurity {
    bool ownedByUser = true;  // the user, or the group the user's new files belong to
    AccessList access;
};

enum class FilePrivacy : std::uint8_t {
    Private,  // the user's own and readable by no other user
    AnotherOwnsIt,
    OthersMayRead,
};

// Whether a file may hold the user's password, as a file of the user's own that no other
// user may read: the Windows counterpart of mode 600. The system and the administrators
// do not count, as root does not on Linux. Changing the file's list or owner counts as
// reading: whoever may do so may let themselves read it.
FilePrivacy filePrivacy(const FileSecurity& security);

void PrintTo(const FileSecurity& security, std::ostream* out);
