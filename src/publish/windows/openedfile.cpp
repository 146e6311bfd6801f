/*
 * Opens a path as one Windows handle and answers from that handle what kind of file it is, whether
 * others can read it and what it contains. open must succeed first, because the other calls rely
 * on the handle and type it stores in m_state. privacyProblem reduces the handle's owner and
 * access list to the plain FileSecurity that filePrivacy judges. When open or read fails, the code
 * stays in m_state.error, from which failure makes the words.
 */
#include "openedfile.h"

#include <aclapi.h>

#include <array>
#include <memory>
#include <vector>

#include "fileprivacy.h"
#include "systemerror.h"
#include "widetext.h"

namespace {

// GetSecurityInfo allocates the descriptor it returns, and that memory must go back through
// LocalFree, not delete.
struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// A TOKEN_USER or TOKEN_OWNER of this process's token, or empty.
std::vector<unsigned char> tokenPart(TOKEN_INFORMATION_CLASS part) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    // This call has no buffer and is expected to fail: it only reports the size needed, which
    // varies with the length of the SID.
    GetTokenInformation(token, part, nullptr, 0, &size);
    std::vector<unsigned char> bytes(size);
    if (size == 0 || !GetTokenInformation(token, part, bytes.data(), size, &size)) {
        bytes.clear();
    }
    CloseHandle(token);
    return bytes;
}

// Whom a SID names. `user` and `usersOwner` are the user and the owner the user's new
// files get (the administrators, for a program run as administrator).
Trustee trusteeOf(PSID sid, PSID user, PSID usersOwner) {
    // Tested before the well-known SIDs, so that the administrators count as the user when they
    // are the owner the user's new files get.
    if ((user != nullptr && EqualSid(sid, user)) ||
        (usersOwner != nullptr && EqualSid(sid, usersOwner))) {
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

// Reading the data: by name, as generic read, as full access, or whatever is allowed.
constexpr ACCESS_MASK kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;

AccessEntry entryOf(const ACE_HEADER* header, PSID user, PSID usersOwner) {
    // The defaults describe an entry that lets someone else read, so a kind not decoded below errs
    // towards "readable".
    AccessEntry entry;
    entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            // Both begin as ACCESS_ALLOWED_ACE does.
            const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
            // The SID is stored inside the entry from SidStart on, so the address of that field is
            // the SID. The cast only suits the PSID type; nothing is written through it.
            PSID sid = const_cast<DWORD*>(&ace->SidStart);
            entry.trustee = trusteeOf(sid, user, usersOwner);
            entry.reads = (ace->Mask & kReadRights) != 0;
            break;
        }
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            // The trustee is left undecoded, since an entry that does not allow is dismissed
            // before its trustee is looked at.
            entry.allows = false;
            break;
        default:
            // Any other allowing kind is taken as letting anyone read.
            break;
    }
    return entry;
}

}  // namespace

OpenedFile::~OpenedFile() {
    // The handle has this value before open and after a failed one, when there is nothing to
    // close.
    if (m_state.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(m_state.handle);
    }
}

bool OpenedFile::open(const std::string& path) {
    // A folder opens too (backup semantics), to be told "not a file"; another program may
    // have the file open, even for writing.
    m_state.handle = CreateFileW(toWide(path).c_str(), GENERIC_READ | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (m_state.handle == INVALID_HANDLE_VALUE) {
        // Taken at once, before another system call can replace the thread's last error.
        m_state.error = GetLastError();
        return false;
    }
    m_state.type = GetFileType(m_state.handle);
    BY_HANDLE_FILE_INFORMATION info{};
    // Only a disk handle is asked for its attributes; a pipe or a console keeps `folder` false.
    if (m_state.type == FILE_TYPE_DISK && GetFileInformationByHandle(m_state.handle, &info)) {
        m_state.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    return true;
}

bool OpenedFile::isRegularFile() const { return m_state.type == FILE_TYPE_DISK && !m_state.folder; }

bool OpenedFile::isFileOrPipe() const { return isRegularFile() || m_state.type == FILE_TYPE_PIPE; }

std::string OpenedFile::privacyProblem(const std::string& path) const {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Reading the owner and the list needs the READ_CONTROL right that open asked for. `owner` and
    // `dacl` point into the descriptor, so `held` must outlive their last use.
    const DWORD got = GetSecurityInfo(m_state.handle, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
    const std::unique_ptr<void, LocalFreeDeleter> held(descriptor);
    const std::vector<unsigned char> user = tokenPart(TokenUser);
    const std::vector<unsigned char> usersOwner = tokenPart(TokenOwner);
    if (got != ERROR_SUCCESS || user.empty() || usersOwner.empty()) {
        return "its owner and readers cannot be read (" +
               systemReason(got != ERROR_SUCCESS ? got : GetLastError()) + ")";
    }
    // The SID pointers lead into the bytes of the two vectors, which therefore have to stay alive
    // and unchanged until the entries are converted.
    PSID userSid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    PSID ownerSid = reinterpret_cast<const TOKEN_OWNER*>(usersOwner.data())->Owner;

    FileSecurity security;
    // A file without an owner counts as another's. The owner the user's new files get is accepted
    // as well as the user.
    security.ownedByUser = owner != nullptr && trusteeOf(owner, userSid, ownerSid) == Trustee::User;
    // After a successful call a null list means that there is none and everyone has access; an
    // empty list is not null and has an AceCount of 0.
    security.hasAccessList = dacl != nullptr;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(dacl, i, &ace)) {
            security.entries.push_back(
                entryOf(static_cast<const ACE_HEADER*>(ace), userSid, ownerSid));
        }
    }
    switch (filePrivacy(security)) {
        case FilePrivacy::Private:
            return {};
        case FilePrivacy::AnotherOwnsIt:
            return "another user owns it; keep your password in a file of your own";
        case FilePrivacy::OthersMayRead:
            // In the suggested command, /inheritance:r removes the inherited entries and /grant:r
            // replaces the user's explicit ones by full access.
            return "other users may read it; let only you read it: icacls \"" + path +
                   "\" /inheritance:r /grant:r \"%USERNAME%:F\"";
    }
    return {};
}

bool OpenedFile::read(std::string& content, std::size_t limit) {
    content.clear();
    std::array<char, 4096> buffer{};
    // Whole buffers are read, so the content can pass the limit by less than one buffer and is cut
    // afterwards: with a limit of 5000, two full reads give 8192 bytes, of which 5000 stay. A
    // longer file is still a success.
    while (content.size() < limit) {
        DWORD got = 0;
        if (!ReadFile(m_state.handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr)) {
            m_state.error = GetLastError();
            // A pipe whose writer has gone has been read to its end.
            if (m_state.error == ERROR_BROKEN_PIPE) {
                break;
            }
            // What was read before the failure stays in `content`.
            return false;
        }
        // A successful read of no bytes is the end of the file.
        if (got == 0) {
            break;
        }
        content.append(buffer.data(), got);
    }
    if (content.size() > limit) {
        content.resize(limit);
    }
    return true;
}

std::string OpenedFile::failure() const {
    // The common ones in the words the program uses on every system.
    switch (m_state.error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "No such file or directory";
        case ERROR_ACCESS_DENIED:
            return "Permission denied";
        default:
            return systemReason(m_state.error);
    }
}
