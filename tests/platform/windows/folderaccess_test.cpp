// A real folder's owner and access list as the system gives them: a folder the user made,
// with one more entry for every other account (Everyone), is the user's own only while that
// entry lets no one else add, replace or delete its files.
//
// Wine keeps no access list of its own on a folder: it turns what is set into the unix mode
// bits and reads those back. The rights that have no mode bit (deleting, changing the list
// or the owner, entries only for new files) are skipped under wine; the decision over such
// lists is tested on made-up lists (tests/publish/windows/accesslist_test.cpp).
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "datafolder.h"

namespace {

// What icacls calls (M), modify, and (RX), read and execute.
constexpr ACCESS_MASK kModify =
    FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
constexpr ACCESS_MASK kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
constexpr DWORD kForNewFiles = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;

struct GrantCase {
    const char* label;
    ACCESS_MASK rights;  // granted to Everyone; 0: no entry for it
    DWORD inheritance;
    bool own;        // the folder stays the user's own
    bool wineHolds;  // wine keeps it (in the unix mode bits)
};

void PrintTo(const GrantCase& c, std::ostream* out) {
    *out << c.label << " 0x" << std::hex << c.rights << " inheritance " << c.inheritance;
}

std::vector<unsigned char> tokenUser() {
    HANDLE token = nullptr;
    std::vector<unsigned char> bytes;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        bytes.resize(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, bytes.data(), size, &size)) {
            bytes.clear();
        }
        CloseHandle(token);
    }
    return bytes;
}

struct WellKnownSid {
    explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) {
        DWORD size = sizeof bytes;
        made = CreateWellKnownSid(type, nullptr, bytes, &size) != FALSE;
    }
    PSID sid() { return bytes; }
    BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
    bool made = false;
};

EXPLICIT_ACCESSW grant(PSID sid, ACCESS_MASK rights, DWORD inheritance) {
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = rights;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = inheritance;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return access;
}

class FolderAccessOfARealFolder : public ::testing::TestWithParam<GrantCase> {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0U);
        m_folder = std::filesystem::path(temp) /
                   (L"qm74-access-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(m_count++));
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override { RemoveDirectoryW(m_folder.c_str()); }

    // The user, the system and the administrators with full access, nothing inherited from
    // the folder above; then the case's entry for everyone.
    void setAccessList(const GrantCase& c) {
        std::vector<unsigned char> user = tokenUser();
        ASSERT_FALSE(user.empty());
        WellKnownSid system(WinLocalSystemSid);
        WellKnownSid administrators(WinBuiltinAdministratorsSid);
        WellKnownSid everyone(WinWorldSid);
        ASSERT_TRUE(system.made && administrators.made && everyone.made);
        constexpr DWORD kEverywhere = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        std::vector<EXPLICIT_ACCESSW> entries = {
            grant(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, FILE_ALL_ACCESS,
                  kEverywhere),
            grant(system.sid(), FILE_ALL_ACCESS, kEverywhere),
            grant(administrators.sid(), FILE_ALL_ACCESS, kEverywhere)};
        if (c.rights != 0) {
            entries.push_back(grant(everyone.sid(), c.rights, c.inheritance));
        }
        PACL acl = nullptr;
        ASSERT_EQ(
            SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl),
            static_cast<DWORD>(ERROR_SUCCESS));
        const DWORD set =
            SetNamedSecurityInfoW(const_cast<wchar_t*>(m_folder.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr);
        LocalFree(acl);
        ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
    }

    std::filesystem::path m_folder;
    static inline int m_count = 0;
};

// The folder's owner and access list as the system now gives them, for a failure's message.
std::string securityText(const std::filesystem::path& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL acl = nullptr;
    constexpr SECURITY_INFORMATION kParts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, kParts, &owner, nullptr, &acl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        return "unreadable";
    }
    LPSTR text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, kParts, &text,
                                                         nullptr);
    std::string result = text != nullptr ? text : "?";
    LocalFree(text);
    LocalFree(descriptor);
    return result;
}

bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_P(FolderAccessOfARealFolder, IsTheUsersOwnOnlyWhileNoOneElseMayChangeIt) {
    if (underWine() && !GetParam().wineHolds) {
        GTEST_SKIP() << "wine keeps only a folder's unix mode bits, which hold neither this right "
                        "nor an entry for new files (accesslist_test has it on made-up lists)";
    }
    setAccessList(GetParam());
    const FolderAccess access = folderAccess(m_folder);
    EXPECT_TRUE(access.ownedByUser) << securityText(m_folder);
    EXPECT_EQ(!access.othersMayWrite, GetParam().own) << securityText(m_folder);
}

INSTANTIATE_TEST_SUITE_P(
    Grants, FolderAccessOfARealFolder,
    ::testing::Values(GrantCase{"NoOne", 0, NO_INHERITANCE, true, true},
                      GrantCase{"AddFiles", FILE_ADD_FILE, NO_INHERITANCE, false, true},
                      GrantCase{"AddFolders", FILE_ADD_SUBDIRECTORY, NO_INHERITANCE, false, true},
                      GrantCase{"DeleteFiles", FILE_DELETE_CHILD, NO_INHERITANCE, false, false},
                      GrantCase{"DeleteTheFolder", DELETE, NO_INHERITANCE, false, false},
                      GrantCase{"ChangeTheList", WRITE_DAC, NO_INHERITANCE, false, false},
                      GrantCase{"TakeIt", WRITE_OWNER, NO_INHERITANCE, false, false},
                      GrantCase{"GenericWrite", GENERIC_WRITE, NO_INHERITANCE, false, true},
                      GrantCase{"Modify", kModify, NO_INHERITANCE, false, true},
                      // Everyone:(OI)(IO)(M): another user may rewrite qm74.par and ports.txt.
                      GrantCase{"ModifyNewFiles", kModify, kForNewFiles, false, false},
                      GrantCase{"ReadAndExecute", kReadExecute, NO_INHERITANCE, true, true},
                      GrantCase{"ReadAndExecuteEverywhere", kReadExecute,
                                SUB_CONTAINERS_AND_OBJECTS_INHERIT, true, true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
