#include "logoutput.h"

#include <windows.h>

#include "outputerror.h"
#include "systemerror.h"
#include "widetext.h"

namespace {

// The run's mark: one byte far beyond any log, locked exclusively. A lock on the rows
// themselves would keep every reader out (Windows' locks are binding), while this one only
// keeps out the next run, which takes the same byte.
constexpr DWORD kMarkOffsetLow = 0xFFFFFFFE;
constexpr DWORD kMarkOffsetHigh = 0x7FFFFFFF;

HANDLE handleOf(OutputHandle handle) { return static_cast<HANDLE>(handle); }

}  // namespace

bool meansReaderQuit(DWORD error) {
    // The pipe being closed, and the pipe having ended: the two answers of a pipe without a
    // reader.
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}

bool LogOutput::fail() {
    const DWORD error = GetLastError();
    m_readerGone = meansReaderQuit(error);
    m_error = systemReason(error);
    return false;
}

void LogOutput::useStandardOutput() {
    close();
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    m_handle = out == INVALID_HANDLE_VALUE ? kNoOutput : out;
    m_own = false;
}

bool LogOutput::open(const std::string& path) {
    close();
    const std::wstring name = toWide(path);
    // Others may read the log as it grows, and open it to find it in use.
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_created = file != INVALID_HANDLE_VALUE;
    if (!m_created && GetLastError() == ERROR_FILE_EXISTS) {
        file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return fail();
    }
    m_path = path;
    m_handle = file;
    m_own = true;
    return true;
}

LogOutput::Lock LogOutput::lock() {
    OVERLAPPED at{};
    at.Offset = kMarkOffsetLow;
    at.OffsetHigh = kMarkOffsetHigh;
    if (LockFileEx(handleOf(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
        return Lock::Held;
    }
    if (GetLastError() == ERROR_LOCK_VIOLATION) {
        return Lock::Busy;
    }
    fail();
    return Lock::Failed;
}

bool LogOutput::readAt(std::uint64_t offset, std::string& into) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handleOf(m_handle), into.data(), static_cast<DWORD>(into.size()), &got, &at) &&
        GetLastError() != ERROR_HANDLE_EOF) {
        return fail();
    }
    into.resize(got);
    return true;
}

std::optional<std::uint64_t> LogOutput::size() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(m_handle), &size)) {
        fail();
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool LogOutput::truncate(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(handleOf(m_handle), FileEndOfFileInfo, &end, sizeof end) ||
           fail();
}

bool LogOutput::append(std::string_view text) {
    // At the end of a file, wherever a reader or truncate() left the file pointer; a
    // console or a pipe has no position and ignores it.
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    const bool file = GetFileType(handleOf(m_handle)) == FILE_TYPE_DISK;
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handleOf(m_handle), text.data(), static_cast<DWORD>(text.size()), &written,
                       file ? &atEnd : nullptr)) {
            return fail();
        }
        text.remove_prefix(written);
    }
    return true;
}

namespace {

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

void LogOutput::removeIfMadeEmpty() {
    if (!m_own || !m_created || size() != 0u) {
        return;
    }
    // Only the empty file this run made, still under its name. The run's own handle has no
    // right to delete it, which would keep out every reader that does not share deleting.
    const HANDLE named = CreateFileW(toWide(m_path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return;
    }
    if (sameFile(named, handleOf(m_handle))) {
        FILE_DISPOSITION_INFO remove{};
        remove.DeleteFile = TRUE;
        SetFileInformationByHandle(named, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(named);
}

void LogOutput::close() {
    if (m_own && m_handle != kNoOutput) {
        CloseHandle(handleOf(m_handle));
    }
    m_handle = kNoOutput;
    m_own = false;
    m_created = false;
}
