/*
 * Reduces a Windows access list to plain entries and tells whether it grants outsiders given
 * rights. ProcessIdentity reads the process token's user and default owner once; accessList
 * compares each entry's SID with them, so that the entries carry a Trustee instead of a SID.
 * othersGranted then works on that list alone, without a system call, and stops at the first entry
 * that grants. An entry that cannot be read or recognised counts as a grant.
 */
#include "accesslist.h"

#include <algorithm>
#include <ios>

namespace {

enum class EntryKind : std::uint8_t { Allows, Denies, Unknown };

// ACCESS_ALLOWED_OBJECT_ACE_TYPE has no case here, so it comes out as Unknown and counts as a
// grant. The denying object kinds are listed because a denial grants nothing, whatever its layout.
EntryKind kindOf(BYTE type) {
    switch (type) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            return EntryKind::Allows;
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            return EntryKind::Denies;
        default:
            return EntryKind::Unknown;
    }
}

// The file rights a mask stands for, its generic rights mapped as the file system maps them.
ACCESS_MASK fileRights(ACCESS_MASK mask) {
    // Generic bits lie apart from the file bits: an entry with just GENERIC_WRITE (0x40000000)
    // shares no bit with FILE_WRITE_DATA (0x2). Mapped to FILE_GENERIC_WRITE it does, and
    // othersGranted finds it.
    ACCESS_MASK rights =
        mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (mask & GENERIC_READ) {
        rights |= FILE_GENERIC_READ;
    }
    if (mask & GENERIC_WRITE) {
        rights |= FILE_GENERIC_WRITE;
    }
    if (mask & GENERIC_EXECUTE) {
        rights |= FILE_GENERIC_EXECUTE;
    }
    if (mask & (GENERIC_ALL | MAXIMUM_ALLOWED)) {
        rights |= FILE_ALL_ACCESS;
    }
    return rights;
}

// An inherit-only entry has no effect on the folder itself but still reaches new files, so that
// flag matters just for Itself.
bool appliesTo(const AccessEntry& entry, AccessTarget target) {
    switch (target) {
        case AccessTarget::Itself:
            return (entry.flags & INHERIT_ONLY_ACE) == 0;
        case AccessTarget::NewFiles:
            return (entry.flags & OBJECT_INHERIT_ACE) != 0;
    }
    return true;
}

// Empty on failure, which valid() then reports. The SID pointer in the structure points into these
// same bytes, so they must stay in the buffer they were read into.
std::vector<unsigned char> tokenPart(TOKEN_INFORMATION_CLASS part) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, part, nullptr, 0, &size);
    std::vector<unsigned char> bytes(size);
    if (size == 0 || !GetTokenInformation(token, part, bytes.data(), size, &size)) {
        bytes.clear();
    }
    CloseHandle(token);
    return bytes;
}

}  // namespace

bool othersGranted(const AccessList& list, AccessTarget target, ACCESS_MASK rights) {
    // A missing list is the opposite of an empty one, which grants nobody anything and for which
    // any_of gives false.
    if (!list.present) {
        return true;
    }
    return std::ranges::any_of(list.entries, [&](const AccessEntry& entry) {
        if (!appliesTo(entry, target)) {
            return false;
        }
        switch (kindOf(entry.type)) {
            case EntryKind::Denies:
                return false;
            case EntryKind::Unknown:
                return true;
            case EntryKind::Allows:
                break;
        }
        return entry.trustee == Trustee::Other && (fileRights(entry.mask) & rights) != 0;
    });
}

ProcessIdentity::ProcessIdentity() : m_user(tokenPart(TokenUser)), m_owner(tokenPart(TokenOwner)) {}

// The token's SIDs go first: in an elevated process the default owner can be the administrators'
// group, which must then come out as User for folderAccess to report the folder as the user's own.
Trustee ProcessIdentity::trusteeOf(PSID sid) const {
    if (valid() && (EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(m_user.data())->User.Sid) ||
                    EqualSid(sid, reinterpret_cast<const TOKEN_OWNER*>(m_owner.data())->Owner))) {
        return Trustee::User;
    }
    if (IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) {
        return Trustee::Owner;
    }
    if (IsWellKnownSid(sid, WinLocalSystemSid)) {
        return Trustee::System;
    }
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
        return Trustee::Administrators;
    }
    return Trustee::Other;
}

AccessList ProcessIdentity::accessList(const ACL* acl) const {
    AccessList list;
    list.present = acl != nullptr;
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        AccessEntry entry;
        if (!GetAce(const_cast<ACL*>(acl), i, &ace)) {
            // An entry that cannot be read is taken as the worst it could be.
            entry.type = 0xff;
            list.entries.push_back(entry);
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        entry.type = header->AceType;
        entry.flags = header->AceFlags;
        switch (header->AceType) {
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE: {
                // All four begin as ACCESS_ALLOWED_ACE does.
                const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
                entry.mask = allowed->Mask;
                entry.trustee = trusteeOf(const_cast<DWORD*>(&allowed->SidStart));
                break;
            }
            // Other kinds keep mask 0 and trustee Other, since object entries may hold GUIDs
            // before the SID. Their type alone decides in othersGranted.
            default:
                break;
        }
        list.entries.push_back(entry);
    }
    return list;
}

void PrintTo(const AccessEntry& entry, std::ostream* out) {
    // Indexed by the value of Trustee, so the names must keep the enum's order.
    static constexpr const char* kNames[] = {"user", "owner", "system", "administrators", "other"};
    *out << "type " << int(entry.type) << ' ' << kNames[static_cast<int>(entry.trustee)];
    if (entry.flags & OBJECT_INHERIT_ACE) {
        *out << "(OI)";
    }
    if (entry.flags & CONTAINER_INHERIT_ACE) {
        *out << "(CI)";
    }
    if (entry.flags & INHERIT_ONLY_ACE) {
        *out << "(IO)";
    }
    *out << " 0x" << std::hex << entry.mask << std::dec;
}

void PrintTo(const AccessList& list, std::ostream* out) {
    if (!list.present) {
        *out << "no access list";
    }
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        *out << (i == 0 ? "" : ", ");
        PrintTo(list.entries[i], out);
    }
}
