/*
 * Opens and reads a disk file through the Win32 API. open turns folders away, opens the file with
 * full sharing and takes the size from the handle; readPart reads at explicit positions for
 * readAt, and the destructor closes the handle.
 */
#include "readonlyfile.h"

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include "systemerror.h"

struct ReadOnlyFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

ReadOnlyFile::ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : m_handle(std::move(handle)), m_size(size) {}

ReadOnlyFile::~ReadOnlyFile() { CloseHandle(m_handle->file); }

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path,
                                                 std::string& error) {
    // CreateFileW refuses a folder with a plain access error, so a folder is recognised
    // beforehand. When the attributes cannot be had, CreateFileW goes on to give the reason.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "it is a folder, not a file";
        return nullptr;
    }
    // Every sharing allowed: the log that writes the file, and whoever renames or removes
    // it, go on as if it were not open here.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemReason(GetLastError());
        return nullptr;
    }
    auto handle = std::make_unique<Handle>(Handle{file});
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        error = "it is not an ordinary file";
        CloseHandle(file);
        return nullptr;
    }
    return std::unique_ptr<ReadOnlyFile>(
        new ReadOnlyFile(std::move(handle), static_cast<std::uint64_t>(size.QuadPart)));
}

std::optional<std::size_t> ReadOnlyFile::readPart(std::uint64_t offset, char* into,
                                                  std::size_t length, std::string& error) const {
    // On a handle opened for synchronous use, OVERLAPPED carries the position, in two halves:
    // offset 0x100000005 gives OffsetHigh 1 and Offset 5.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!ReadFile(m_handle->file, into, static_cast<DWORD>(length), &n, &at)) {
        const DWORD code = GetLastError();
        // With a position given, a read at the end fails with this code instead of succeeding with
        // 0 bytes.
        if (code == ERROR_HANDLE_EOF) {
            return 0;
        }
        error = systemReason(code);
        return std::nullopt;
    }
    return n;
}
