// Whether a file's owner and access list let it hold a password: the user's own, and no
// other user may read it.
#include "fileprivacy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr AccessEntry allow(Trustee who, bool reads = true) { return {who, true, reads, false}; }

struct PrivacyCase {
    const char* label;
    FileSecurity security;
    FilePrivacy expected;
};

void PrintTo(const PrivacyCase& c, std::ostream* out) {
    *out << c.label << ": ";
    PrintTo(c.security, out);
}

class FilePrivacyTable : public ::testing::TestWithParam<PrivacyCase> {};

TEST_P(FilePrivacyTable, DecidesAsTheRuleSays) {
    EXPECT_EQ(filePrivacy(GetParam().security), GetParam().expected);
}

// A file in the user's own folders: the user, the system and the administrators.
const std::vector<AccessEntry> kProfileFile = {
    allow(Trustee::System), allow(Trustee::Administrators), allow(Trustee::User)};

INSTANTIATE_TEST_SUITE_P(
    Cases, FilePrivacyTable,
    ::testing::Values(
        PrivacyCase{"UsersProfile", {true, true, kProfileFile}, FilePrivacy::Private},
        PrivacyCase{"OnlyTheUser", {true, true, {allow(Trustee::User)}}, FilePrivacy::Private},
        PrivacyCase{"AnotherOwnsIt", {false, true, kProfileFile}, FilePrivacy::AnotherOwnsIt},
        // The owner's entry is the user's when the user owns the file.
        PrivacyCase{"OwnerRights", {true, true, {allow(Trustee::Owner)}}, FilePrivacy::Private},
        PrivacyCase{"OthersRead",
                    {true, true, {allow(Trustee::User), allow(Trustee::Other)}},
                    FilePrivacy::OthersMayRead},
        // Writing or changing the attributes without reading the data is no reading.
        PrivacyCase{"OthersWriteOnly",
                    {true, true, {allow(Trustee::User), allow(Trustee::Other, false)}},
                    FilePrivacy::Private},
        // For files made in a folder, not for the folder's file itself.
        PrivacyCase{"InheritOnly",
                    {true, true, {allow(Trustee::User), {Trustee::Other, true, true, true}}},
                    FilePrivacy::Private},
        // Not weighed against an allowing entry: the file is taken as readable.
        PrivacyCase{"DenyThenAllow",
                    {true, true, {{Trustee::Other, false, true, false}, allow(Trustee::Other)}},
                    FilePrivacy::OthersMayRead},
        PrivacyCase{"NoAccessList", {true, false, {}}, FilePrivacy::OthersMayRead},
        // No entry at all: nobody may open it (the owner may still change that).
        PrivacyCase{"EmptyAccessList", {true, true, {}}, FilePrivacy::Private}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
