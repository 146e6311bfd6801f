/*
 * Judges from an owner and access list gathered elsewhere whether a file is private to its user,
 * and prints both structures in words. The owner is checked first, since the entry check counts
 * the file's owner as the user.
 */
#include "fileprivacy.h"

#include <algorithm>

namespace {

// Asked of a file the user owns: then the owner is the user.
bool letsAnotherRead(const AccessEntry& entry) {
    // Such an entry gives nobody access to this file, so its trustee does not matter.
    if (!entry.allows || !entry.reads || entry.inheritOnly) {
        return false;
    }
    switch (entry.trustee) {
        case Trustee::User:
        case Trustee::Owner:
        case Trustee::System:
        case Trustee::Administrators:
            return false;
        case Trustee::Other:
            return true;
    }
    // Only a value outside the enumeration gets here, and it counts as another reader.
    return true;
}

}  // namespace

FilePrivacy filePrivacy(const FileSecurity& security) {
    if (!security.ownedByUser) {
        return FilePrivacy::AnotherOwnsIt;
    }
    // A list that is present but empty grants nothing, so it passes as private, unlike a missing
    // one.
    if (!security.hasAccessList || std::ranges::any_of(security.entries, letsAnotherRead)) {
        return FilePrivacy::OthersMayRead;
    }
    return FilePrivacy::Private;
}

void PrintTo(const AccessEntry& entry, std::ostream* out) {
    // Indexed by the Trustee value, so the names must keep the enumeration's order.
    static constexpr const char* kNames[] = {"user", "owner", "system", "administrators", "other"};
    *out << (entry.allows ? "allow " : "deny ") << kNames[static_cast<int>(entry.trustee)]
         << (entry.reads ? " read" : " no-read") << (entry.inheritOnly ? " inherit-only" : "");
}

void PrintTo(const FileSecurity& security, std::ostream* out) {
    *out << (security.ownedByUser ? "own" : "another's");
    if (!security.hasAccessList) {
        *out << ", no access list";
    }
    for (const AccessEntry& entry : security.entries) {
        *out << ", ";
        PrintTo(entry, out);
    }
}
