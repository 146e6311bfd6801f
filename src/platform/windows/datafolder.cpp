/*
 * Decides whether the program keeps its data beside the executable or in a folder under the
 * roaming profile. currentDataFolderFacts gathers what has to be asked of the system into one
 * DataFolderFacts; chooseDataFolder and chooseWorkingFolder decide from those facts alone, by
 * comparing paths and taking folderRefusal's verdict. dataFolder runs both steps in turn and
 * creates the chosen folder when it is not the program's own. Gathering the facts briefly creates
 * a file in the program's folder.
 */
#include "datafolder.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <system_error>

#include "accesslist.h"
#include "exefolder.h"
#include "foldertrust.h"

namespace {

const wchar_t* const kFolderName = L"qm74";

bool sameName(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](wchar_t c, wchar_t d) { return std::towlower(c) == std::towlower(d); });
}

// Folder names on Windows ignore case; "C:\Program Files\x" lies under "c:\program files\".
bool liesUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (folder.empty()) {
        return false;
    }
    // Compared name by name, because as a text prefix "C:\Program Files" would also match
    // "C:\Program Files (x86)\x". A folder counts as lying under itself.
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi) {
        if (fi->empty()) {
            continue;  // the trailing separator of "C:\Program Files\"
        }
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
    // The text is to be freed whether or not the call succeeded; freeing null does nothing.
    CoTaskMemFree(text);
    return folder;
}

// Whether a file can be created there, asked of the system itself: permissions on Windows
// are lists of rights that only a real attempt weighs correctly.
bool mayCreateFilesIn(const std::filesystem::path& folder) {
    wchar_t name[MAX_PATH];
    // With 0 as its number the call creates the file itself, so its success is the answer and the
    // file must be deleted again.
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
    // Tested first because the last line rules out whatever begins with \\?\, this form included.
    if (startsWith(L"\\\\?\\UNC\\")) {
        return true;
    }
    return startsWith(L"\\\\") && !startsWith(L"\\\\?\\") && !startsWith(L"\\\\.\\");
}

// The rights that let someone add, replace or delete a folder's files, or take it over.
constexpr ACCESS_MASK kFolderChangeRights =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
// The rights that let someone rewrite or delete a file, or take it over.
constexpr ACCESS_MASK kFileChangeRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;

bool onRemoteDrive(const std::filesystem::path& folder) {
    const std::wstring root = folder.root_name().native();
    // GetDriveTypeW wants a root such as "Z:\" with its backslash, while root_name() gives "Z:". A
    // UNC root has another shape and is left to isNetworkPath.
    return root.size() == 2 && root[1] == L':' &&
           GetDriveTypeW((root + L"\\").c_str()) == DRIVE_REMOTE;
}

}  // namespace

// Both questions are needed: an entry allowing Everyone GENERIC_WRITE with OBJECT_INHERIT_ACE and
// INHERIT_ONLY_ACE is passed over for the folder itself, yet the second call finds it, as it lets
// others rewrite the files made there.
bool othersMayChangeFolder(const AccessList& access) {
    return othersGranted(access, AccessTarget::Itself, kFolderChangeRights) ||
           othersGranted(access, AccessTarget::NewFiles, kFileChangeRights);
}

FolderAccess folderAccess(const std::filesystem::path& folder) {
    FolderAccess access;
    const ProcessIdentity identity;
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!identity.valid() ||
        GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
        // The defaults stand: not the user's own, and open to others.
        return access;
    }
    access.ownedByUser = owner != nullptr && identity.trusteeOf(owner) == Trustee::User;
    access.othersMayWrite = othersMayChangeFolder(identity.accessList(acl));
    // owner and acl point into the descriptor, so it is freed only after both have been used.
    LocalFree(descriptor);
    return access;
}

std::filesystem::path chooseDataFolder(const DataFolderFacts& facts, std::string* why) {
    const bool installed =
        std::any_of(facts.programFilesFolders.begin(), facts.programFilesFolders.end(),
                    [&](const auto& folder) { return liesUnder(facts.programFolder, folder); });
    // The facts go in by position, so their order must match the members of what folderRefusal
    // takes. An empty answer means the program's folder will do.
    const std::string refusal = folderRefusal(
        {installed, facts.programFolderOnRemoteDrive || isNetworkPath(facts.programFolder),
         facts.programFolderOwnedByUser, facts.othersMayWriteProgramFolder,
         facts.programFolderWritable});
    if (refusal.empty() || facts.appData.empty()) {
        return facts.programFolder;
    }
    // Reached only when the profile folder is chosen: a refusal without appData leaves `why`
    // untouched.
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
    // The replacement depends on the program's folder, not on `current`, which only decides
    // whether one is needed.
    return installedFolder ? chooseDataFolder(facts) : current;
}

DataFolderFacts currentDataFolderFacts() {
    DataFolderFacts facts;
    facts.programFolder = executableFolder();
    facts.programFolderWritable = mayCreateFilesIn(facts.programFolder);
    const FolderAccess access = folderAccess(facts.programFolder);
    facts.programFolderOwnedByUser = access.ownedByUser;
    facts.othersMayWriteProgramFolder = access.othersMayWrite;
    facts.programFolderOnRemoteDrive = onRemoteDrive(facts.programFolder);
    for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
        // A folder the system cannot name is left out. The same folder listed twice changes
        // nothing, as one match is enough.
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
        // An existing folder is no error here, and ec keeps a failure from throwing.
        std::filesystem::create_directories(folder, ec);
    }
    return folder;
}
