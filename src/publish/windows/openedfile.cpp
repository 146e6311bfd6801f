/*
 * Opens a path once and answers every later question from that one handle, so kind, privacy and
 * content all concern the same file even if the path is replaced meanwhile. open() has to succeed
 * first: it fills m_state with the handle, type and folder flag that the other methods read.
 * privacyProblem() turns the handle's owner and access list into a FileSecurity and lets
 * filePrivacy() judge it. A failed open() or read() leaves its code in m_state.error, which
 * failure() puts into words.
 */
#include "openedfile.h"

#include <aclapi.h>

#include <array>
#include <memory>

#include "fileprivacy.h"
#include "systemerror.h"
#include "widetext.h"

namespace {

// Lets a unique_ptr release memory that Windows allocated with LocalAlloc, such as a security
// descriptor.
struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

}  // namespace

OpenedFile::~OpenedFile() {
    if (m_state.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(m_state.handle);
    }
}

// READ_CONTROL is asked for because privacyProblem() reads the owner and access list through this
// same handle.
bool OpenedFile::open(const std::string& path) {
    // A folder opens too (backup semantics), to be told "not a file"; another program may
    // have the file open, even for writing.
    m_state.handle = CreateFileW(toWide(path).c_str(), GENERIC_READ | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (m_state.handle == INVALID_HANDLE_VALUE) {
        m_state.error = GetLastError();
        return false;
    }
    m_state.type = GetFileType(m_state.handle);
    BY_HANDLE_FILE_INFORMATION info{};
    // Only a disk handle is asked for attributes; for a pipe or a console the folder flag keeps
    // its false.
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
    const DWORD got = GetSecurityInfo(m_state.handle, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
    // `owner` and `dacl` point into the descriptor, so it must stay held until both have been used
    // below.
    const std::unique_ptr<void, LocalFreeDeleter> held(descriptor);
    const ProcessIdentity identity;
    if (got != ERROR_SUCCESS || !identity.valid()) {
        return "its owner and readers cannot be read (" +
               systemReason(got != ERROR_SUCCESS ? got : GetLastError()) + ")";
    }
    FileSecurity security;
    security.ownedByUser = owner != nullptr && identity.trusteeOf(owner) == Trustee::User;
    security.access = identity.accessList(dacl);
    switch (filePrivacy(security)) {
        case FilePrivacy::Private:
            return {};
        case FilePrivacy::AnotherOwnsIt:
            return "another user owns it; keep your password in a file of your own";
        case FilePrivacy::OthersMayRead:
            return "other users may read it; let only you read it: icacls \"" + path +
                   "\" /inheritance:r /grant:r \"%USERNAME%:F\"";
    }
    return {};
}

// Replaces `content` with at most `limit` bytes. Longer input is cut and still returns true; after
// a false return `content` keeps what was read before the error.
bool OpenedFile::read(std::string& content, std::size_t limit) {
    content.clear();
    std::array<char, 4096> buffer{};
    while (content.size() < limit) {
        DWORD got = 0;
        if (!ReadFile(m_state.handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr)) {
            m_state.error = GetLastError();
            // A pipe whose writer has gone has been read to its end.
            if (m_state.error == ERROR_BROKEN_PIPE) {
                break;
            }
            return false;
        }
        // A successful read of no bytes is the end of a file.
        if (got == 0) {
            break;
        }
        content.append(buffer.data(), got);
    }
    // Whole buffers are appended, so the last one can overshoot: with a limit of 5000, two full
    // reads give 8192 bytes, cut here to 5000.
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
