// One table of access lists through both decisions that read them: whether the program's
// folder is the user's own (no one else may add, replace or delete its files), and whether a
// file may hold a password (no one else may read it).
#include "accesslist.h"

#include <gtest/gtest.h>

#include <string>

#include "datafolder.h"
#include "fileprivacy.h"

namespace {

constexpr BYTE kInheritedByFiles = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;
// What icacls calls (M), modify, and (RX), read and execute.
constexpr ACCESS_MASK kModify =
    FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
constexpr ACCESS_MASK kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

constexpr AccessEntry allow(Trustee who, ACCESS_MASK mask, BYTE flags = 0) {
    return {ACCESS_ALLOWED_ACE_TYPE, flags, mask, who};
}
constexpr AccessEntry other(BYTE type, ACCESS_MASK mask, BYTE flags = 0) {
    return {type, flags, mask, Trustee::Other};
}

// A folder or file in the user's profile: the system, the administrators and the user.
const std::vector<AccessEntry> kProfile = {allow(Trustee::System, FILE_ALL_ACCESS),
                                           allow(Trustee::Administrators, FILE_ALL_ACCESS),
                                           allow(Trustee::User, FILE_ALL_ACCESS)};

std::vector<AccessEntry> profileAnd(AccessEntry entry) {
    std::vector<AccessEntry> entries = kProfile;
    entries.push_back(entry);
    return entries;
}

struct AccessCase {
    const char* label;
    AccessList access;
    bool folderIsOwn;         // the program may keep its settings beside itself
    FilePrivacy filePrivacy;  // of a password file with this list, owned by the user
};

void PrintTo(const AccessCase& c, std::ostream* out) {
    *out << c.label << ": ";
    PrintTo(c.access, out);
}

class AccessDecisions : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessDecisions, FolderAndPasswordFileReadTheListAlike) {
    const AccessCase& c = GetParam();
    EXPECT_EQ(!othersMayChangeFolder(c.access), c.folderIsOwn);
    EXPECT_EQ(filePrivacy({true, c.access}), c.filePrivacy);
}

constexpr auto kPrivate = FilePrivacy::Private;
constexpr auto kReadable = FilePrivacy::OthersMayRead;

INSTANTIATE_TEST_SUITE_P(
    Lists, AccessDecisions,
    ::testing::Values(
        AccessCase{"Profile", {true, kProfile}, true, kPrivate},
        AccessCase{"OnlyTheUser", {true, {allow(Trustee::User, FILE_ALL_ACCESS)}}, true, kPrivate},
        // The owner's entry is the user's when the user owns it.
        AccessCase{"OwnerRights", {true, {allow(Trustee::Owner, GENERIC_ALL)}}, true, kPrivate},
        AccessCase{"CreatorOwnerForNewFiles",
                   {true, profileAnd(allow(Trustee::Owner, GENERIC_ALL, kInheritedByFiles))},
                   true,
                   kPrivate},
        AccessCase{"OthersReadAndExecute",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, kReadExecute))},
                   true,
                   kReadable},
        AccessCase{"OthersModify",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, kModify))},
                   false,
                   kReadable},
        // Users:(OI)(IO)(M): another user may rewrite qm74.par and ports.txt.
        AccessCase{"OthersModifyNewFiles",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, kModify, kInheritedByFiles))},
                   false,
                   kPrivate},
        AccessCase{
            "OthersReadNewFiles",
            {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, kReadExecute, kInheritedByFiles))},
            true,
            kPrivate},
        // Only for the folders made in it, which hold none of the program's files.
        AccessCase{"OthersModifyNewFolders",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, kModify,
                                           CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE))},
                   true,
                   kPrivate},
        // Generic rights stand for the file rights.
        AccessCase{"OthersGenericWrite",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, GENERIC_WRITE))},
                   false,
                   kPrivate},
        AccessCase{
            "OthersGenericReadForNewFiles",
            {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, GENERIC_READ, OBJECT_INHERIT_ACE))},
            true,
            kReadable},
        AccessCase{
            "OthersGenericAllForNewFiles",
            {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, kInheritedByFiles))},
            false,
            kPrivate},
        AccessCase{"OthersAddFiles",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, FILE_ADD_FILE))},
                   false,
                   kPrivate},
        AccessCase{"OthersDeleteFiles",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, FILE_DELETE_CHILD))},
                   false,
                   kPrivate},
        AccessCase{"OthersDeleteTheFolder",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, DELETE))},
                   false,
                   kPrivate},
        // Whoever may change the list or take the owner's place may let themselves do
        // anything.
        AccessCase{"OthersTakeOwnership",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, WRITE_OWNER))},
                   false,
                   kReadable},
        AccessCase{"OthersChangeTheList",
                   {true, profileAnd(other(ACCESS_ALLOWED_ACE_TYPE, WRITE_DAC))},
                   false,
                   kReadable},
        // A condition may hold: the entry counts.
        AccessCase{"OthersConditionalModify",
                   {true, profileAnd(other(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, kModify))},
                   false,
                   kReadable},
        AccessCase{
            "OthersConditionalModifyNewFiles",
            {true, profileAnd(other(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, kModify, kInheritedByFiles))},
            false,
            kPrivate},
        // An allowing kind the program does not read is taken as the worst.
        AccessCase{"UnknownAllowingKind",
                   {true, profileAnd(other(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0))},
                   false,
                   kReadable},
        AccessCase{"OthersDenied",
                   {true, profileAnd(other(ACCESS_DENIED_ACE_TYPE, GENERIC_ALL))},
                   true,
                   kPrivate},
        // A denial is not weighed against an allowing entry.
        AccessCase{
            "DeniedThenAllowed",
            {true,
             {other(ACCESS_DENIED_ACE_TYPE, GENERIC_ALL), other(ACCESS_ALLOWED_ACE_TYPE, kModify)}},
            false,
            kReadable},
        AccessCase{"NoAccessList", {false, {}}, false, kReadable},
        // No entry at all: no one may open it (the owner may still change that).
        AccessCase{"EmptyAccessList", {true, {}}, true, kPrivate}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FilePrivacy, AFileOfAnotherIsNotTheUsers) {
    EXPECT_EQ(filePrivacy({false, {true, kProfile}}), FilePrivacy::AnotherOwnsIt);
}

}  // namespace
