/*
 * Judges ownership first and the access list second, so a file of another owner that others may
 * read too gives AnotherOwnsIt.
 */
#include "fileprivacy.h"

namespace {

// Reading the data, or taking the right to.
constexpr ACCESS_MASK kReadRights = FILE_READ_DATA | WRITE_DAC | WRITE_OWNER;

}  // namespace

FilePrivacy filePrivacy(const FileSecurity& security) {
    if (!security.ownedByUser) {
        return FilePrivacy::AnotherOwnsIt;
    }
    // WRITE_DAC or WRITE_OWNER granted to others is enough here, even without FILE_READ_DATA.
    if (othersGranted(security.access, AccessTarget::Itself, kReadRights)) {
        return FilePrivacy::OthersMayRead;
    }
    return FilePrivacy::Private;
}

void PrintTo(const FileSecurity& security, std::ostream* out) {
    *out << (security.ownedByUser ? "own: " : "another's: ");
    PrintTo(security.access, out);
}
