#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <cstdint>
#include <ostream>
#include <vector>

// Whom an entry of an access list names, as far as the program's own files go.
enum class Trustee : std::uint8_t {
    User,            // the user running the program (or the owner the user's new files get)
    Owner,           // CREATOR OWNER or OWNER RIGHTS: whoever owns the file
    System,          // LocalSystem, which may do anything anyway
    Administrators,  // the machine's administrators, who may do anything anyway
    Other,           // anyone else: another user, a group, Everyone
};

// One entry of an access list as the system keeps it, with whom it names already told.
struct AccessEntry {
    BYTE type = ACCESS_ALLOWED_ACE_TYPE;  // ACCESS_ALLOWED_ACE_TYPE, ACCESS_DENIED_ACE_TYPE...
    BYTE flags = 0;                       // OBJECT_INHERIT_ACE, INHERIT_ONLY_ACE...
    ACCESS_MASK mask = 0;                 // the rights as written, generic ones unmapped
    Trustee trustee = Trustee::Other;
};

// A file's or folder's access list (its DACL).
struct AccessList {
    bool present = true;  // without one (a NULL DACL), everyone may do everything
    std::vector<AccessEntry> entries;
};

// What an access is asked about.
enum class AccessTarget : std::uint8_t {
    Itself,    // the file or folder the list is on
    NewFiles,  // the files made in a folder, which take its object-inherit entries
};

// Whether the list lets anyone but the user, the owner, the system and the administrators
// have any of `rights` (a file's or folder's own rights) on `target`. Generic rights count
// as the file rights they stand for; a conditional (callback) allowing entry counts as if its
// condition held; an entry of a kind not known here counts as granting everything. A denying
// entry is not weighed against an allowing one: a list that needs one to keep others out is
// taken as letting them in.
bool othersGranted(const AccessList& list, AccessTarget target, ACCESS_MASK rights);

// The user and the owner of new files (the administrators, for a program run as
// administrator) of this process; `valid()` is false when they cannot be read.
class ProcessIdentity {
  public:
    ProcessIdentity();
    bool valid() const { return !m_user.empty() && !m_owner.empty(); }
    Trustee trusteeOf(PSID sid) const;
    // The list as this user reads it; `acl` may be null (no list).
    AccessList accessList(const ACL* acl) const;

  private:
    std::vector<unsigned char> m_user;   // TOKEN_USER
    std::vector<unsigned char> m_owner;  // TOKEN_OWNER
};

void PrintTo(const AccessEntry& entry, std::ostream* out);
void PrintTo(const AccessList& list, std::ostream* out);
