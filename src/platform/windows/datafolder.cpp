/*
 * Works out where the program keeps its data, in two stages: gathering facts and deciding on them.
 * currentDataFolderFacts() asks the system about the executable's folder, its drive, its security
 * descriptor and the known folders. chooseDataFolder() and chooseWorkingFolder() then judge by
 * those facts and the spelling of paths, without touching the disk themselves. dataFolder() joins
 * the stages and creates the chosen folder when it is not the program's own.
 */
#include "datafolder.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <string_view>
#include <system_error>

#include "exefolder.h"
#include "foldertrust.h"

namespace {

const wchar_t* const kFolderName = L"qm74";

bool sameName(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    // With both ends given, std::equal also compares the lengths, so a name does not match a
    // longer one that begins with it.
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](wchar_t c, wchar_t d) { return std::towlower(c) == std::towlower(d); });
}

// Folder names on Windows ignore case; "C:\Program Files\x" lies under "c:\program files\".
bool liesUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // An empty folder has no parts to compare, so without this test every path would lie under it.
    if (folder.empty()) {
        return false;
    }
    // Normalizing resolves ".." first: "C:\Program Files\..\x" becomes "C:\x" and does not count
    // as lying under "C:\Program Files".
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi) {
        if (fi->empty()) {
            continue;  // the trailing separator of "C:\Program Files\"
        }
        // Compares whole parts, so "C:\Program Files Extra" is not under "C:\Program Files". A
        // path equal to the folder does count as under it.
        if (pi == p.end() || !sameName(*pi, *fi)) {
            return false;
        }
        ++pi;
    }
    return true;
}

std::filesystem::path knownFolder(REFKNOWNFOLDERID id) {
    PWSTR text = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &text))) {
        folder = text;
    }
    // The buffer is to be freed whether or not the call succeeded; freeing null does nothing.
    CoTaskMemFree(text);
    return folder;
}

// Whether a file can be created there, asked of the system itself: permissions on Windows
// are lists of rights that only a real attempt weighs correctly.
bool mayCreateFilesIn(const std::filesystem::path& folder) {
    wchar_t name[MAX_PATH];
    // With 0 as its number GetTempFileNameW picks a free name and creates the file, which makes it
    // the trial and leaves a file to delete.
    if (GetTempFileNameW(folder.c_str(), L"qm7", 0, name) == 0) {
        return false;
    }
    DeleteFileW(name);
    return true;
}

// "\\server\share\qm74" and "\\?\UNC\server\share\qm74" lie on another machine;
// "\\?\C:\qm74" and "\\.\C:\qm74" are only other spellings of a local path.
bool isNetworkPath(const std::filesystem::path& path) {
    const std::wstring_view text = path.native();
    const auto startsWith = [&](std::wstring_view prefix) {
        return text.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), text.begin(), [](wchar_t a, wchar_t b) {
                   return std::towlower(a) == std::towlower(b);
               });
    };
    // Must come before the general test, which takes everything starting with "\\?\" for local.
    if (startsWith(L"\\\\?\\UNC\\")) {
        return true;
    }
    return startsWith(L"\\\\") && !startsWith(L"\\\\?\\") && !startsWith(L"\\\\.\\");
}

// The rights that let someone add, replace or delete a folder's files, or take it over.
constexpr ACCESS_MASK kChangeRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                      DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL;

// The TOKEN_USER of this process; empty when it cannot be read.
std::vector<std::uint8_t> processUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    // Called without a buffer just to learn the size; this call is expected to fail.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        buffer.clear();
    }
    CloseHandle(token);
    return buffer;
}

// Asks about the token in effect, not the account: an administrator running without elevation
// holds the group for denials only and is not counted as a member.
bool isAdministrator() {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           CheckTokenMembership(nullptr, sid, &member) && member;
}

// Owner and access list of `folder`, weighed for the user of this process. A descriptor that
// cannot be read makes a folder that is not the user's own.
void readFolderSecurity(const std::filesystem::path& folder, DataFolderFacts& facts) {
    const std::vector<std::uint8_t> userBuffer = processUser();
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (userBuffer.empty() ||
        GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return;
    }
    // The SID lies inside userBuffer, so that vector must outlive each use of `user`.
    const PSID user = reinterpret_cast<const TOKEN_USER*>(userBuffer.data())->User.Sid;
    // What an elevated administrator creates may belong to the group instead of the account, hence
    // the second way to count as owner.
    facts.programFolderOwnedByUser =
        owner != nullptr &&
        (EqualSid(owner, user) ||
         (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) && isAdministrator()));
    // No list at all lets everyone do everything.
    facts.othersMayWriteProgramFolder = acl == nullptr;
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry)) {
            // An entry that cannot be read counts against the folder, and the remaining ones no
            // longer matter.
            facts.othersMayWriteProgramFolder = true;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Denials only take rights away; an entry for the folder's children alone is not about
        // the folder.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        // SidStart is just the first DWORD of a SID stored in place at the end of the entry, so
        // its address serves as the SID pointer.
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        const bool trusted = EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                             IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
                             IsWellKnownSid(sid, WinCreatorOwnerSid) ||
                             IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
        // One matching right is enough: an entry giving a group of users FILE_ADD_FILE sets the
        // flag, one giving it only read and execute rights does not.
        if (!trusted && (allowed->Mask & kChangeRights) != 0) {
            facts.othersMayWriteProgramFolder = true;
        }
    }
    // owner and acl point into this block, so it can be freed only after the last look at them.
    LocalFree(descriptor);
}

bool onRemoteDrive(const std::filesystem::path& folder) {
    const std::wstring root = folder.root_name().native();
    // Only a plain drive such as "Z:" is asked about, and GetDriveTypeW wants it as "Z:\". The
    // root name of a share is longer and is left to isNetworkPath().
    return root.size() == 2 && root[1] == L':' &&
           GetDriveTypeW((root + L"\\").c_str()) == DRIVE_REMOTE;
}

}  // namespace

std::filesystem::path chooseDataFolder(const DataFolderFacts& facts, std::string* why) {
    const bool installed =
        std::any_of(facts.programFilesFolders.begin(), facts.programFilesFolders.end(),
                    [&](const auto& folder) { return liesUnder(facts.programFolder, folder); });
    const std::string refusal = folderRefusal(
        {installed, facts.programFolderOnRemoteDrive || isNetworkPath(facts.programFolder),
         facts.programFolderOwnedByUser, facts.othersMayWriteProgramFolder,
         facts.programFolderWritable});
    // An empty refusal means the program's folder will do. `why` is written only when the answer
    // is the folder under appData.
    if (refusal.empty() || facts.appData.empty()) {
        return facts.programFolder;
    }
    if (why != nullptr) {
        *why = refusal;
    }
    return facts.appData / kFolderName;
}

std::filesystem::path chooseWorkingFolder(const std::filesystem::path& current,
                                          const DataFolderFacts& facts) {
    const bool installedFolder =
        std::any_of(facts.programFilesFolders.begin(), facts.programFilesFolders.end(),
                    [&](const auto& folder) { return liesUnder(current, folder); });
    // Goes through the full choice, so without appData even this can end in the program's folder.
    return installedFolder ? chooseDataFolder(facts) : current;
}

DataFolderFacts currentDataFolderFacts() {
    DataFolderFacts facts;
    // Has to be set first: the trial file, the security descriptor and the drive are all looked up
    // by it.
    facts.programFolder = executableFolder();
    facts.programFolderWritable = mayCreateFilesIn(facts.programFolder);
    readFolderSecurity(facts.programFolder, facts);
    facts.programFolderOnRemoteDrive = onRemoteDrive(facts.programFolder);
    for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
        if (auto folder = knownFolder(*id); !folder.empty()) {
            facts.programFilesFolders.push_back(std::move(folder));
        }
    }
    facts.appData = knownFolder(FOLDERID_RoamingAppData);
    return facts;
}

std::filesystem::path dataFolder(std::string* why) {
    const auto facts = currentDataFolderFacts();
    auto folder = chooseDataFolder(facts, why);
    if (folder != facts.programFolder) {
        std::error_code ec;
        // The error_code form reports failure without throwing, and the result is deliberately not
        // looked at.
        std::filesystem::create_directories(folder, ec);
    }
    return folder;
}
