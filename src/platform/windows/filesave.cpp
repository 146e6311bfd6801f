#include "filesave.h"

#include <windows.h>

#include <system_error>

namespace {

// Closes the handle when it goes.
class Handle {
  public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    bool close() {
        const bool ok = !valid() || CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE m_handle;
};

bool writeAll(HANDLE file, const std::uint8_t* data, std::size_t size) {
    // WriteFile takes at most a DWORD at a time.
    constexpr std::size_t kChunk = 1u << 30;
    while (size > 0) {
        const DWORD wanted = static_cast<DWORD>(size < kChunk ? size : kChunk);
        DWORD written = 0;
        if (!WriteFile(file, data, wanted, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

bool replaceFileContents(const std::filesystem::path& link, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    std::filesystem::path path = link;
    if (std::filesystem::is_symlink(link, ec)) {
        path = std::filesystem::weakly_canonical(link, ec);
        if (ec) {
            return false;
        }
    }
    // The temporary file sits in the same folder so that the move cannot cross volumes.
    const std::filesystem::path folder =
        path.parent_path().empty() ? std::filesystem::path(L".") : path.parent_path();
    wchar_t tempName[MAX_PATH];
    if (GetTempFileNameW(folder.c_str(), L"qm7", 0, tempName) == 0) {
        return false;
    }
    Handle file(CreateFileW(tempName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    bool ok = file.valid();
    ok = ok && writeAll(file.get(), bytes.data(), bytes.size());
    ok = ok && FlushFileBuffers(file.get());
    ok = file.close() && ok;
    ok = ok &&
         MoveFileExW(tempName, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        DeleteFileW(tempName);
    }
    return ok;
}

bool heldOpenElsewhere(const std::filesystem::path& path) {
    // Asking for the right to delete while sharing everything fails exactly when another
    // handle does not share deletion, which is what keeps a rename over the file from working.
    Handle file(CreateFileW(path.c_str(), DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD error = file.valid() ? ERROR_SUCCESS : GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

std::optional<std::vector<std::uint8_t>> readFileStart(const std::filesystem::path& path,
                                                       std::size_t max) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(max);
    // A pipe or a device in the file's place could keep a read waiting: it gives nothing.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        bytes.clear();
        return bytes;
    }
    std::size_t filled = 0;
    while (filled < max) {
        const std::size_t left = max - filled;
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + filled,
                      static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30)), &got, nullptr) ||
            got == 0) {
            break;
        }
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}
