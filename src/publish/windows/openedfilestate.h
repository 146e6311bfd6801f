#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

// What an OpenedFile holds on Windows: the handle, and the file's kind.
struct OpenedFileState {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    DWORD type = FILE_TYPE_UNKNOWN;
    bool folder = false;
};
