#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

// Whom an entry of a file's access list names, as far as a password's privacy goes.
enum class Trustee : std::uint8_t {
    User,            // the user running the program
    Owner,           // CREATOR OWNER or OWNER RIGHTS: whoever owns the file
    System,          // LocalSystem, which reads every file anyway
    Administrators,  // the machine's administrators, who may read every file anyway
    Other,           // anyone else: another user, a group, Everyone
};

// One entry of the access list, reduced to what matters here.
struct AccessEntry {
    Trustee trustee = Trustee::Other;
    bool allows = true;        // an allowing entry (a denying one grants nothing)
    bool reads = true;         // grants reading the data (by name or as generic or full access)
    bool inheritOnly = false;  // only for files made in a folder, not for this one
};

// What a file's security says: who owns it and who may read it.
struct FileSecurity {
    bool ownedByUser = true;    // the user, or the group the user's new files belong to
    bool hasAccessList = true;  // without one (a NULL DACL), everyone may do everything
    std::vector<AccessEntry> entries;
};

enum class FilePrivacy : std::uint8_t {
    Private,  // the user's own and readable by no other user
    AnotherOwnsIt,
    OthersMayRead,
};

// Whether a file may hold the user's password, as a file of the user's own that no other
// user may read: the Windows counterpart of mode 600. The system and the administrators
// do not count, as root does not on Linux. A denying entry is not weighed against an
// allowing one: a file that needs one to be private is taken as readable.
FilePrivacy filePrivacy(const FileSecurity& security);

void PrintTo(const AccessEntry& entry, std::ostream* out);
void PrintTo(const FileSecurity& security, std::ostream* out);
