#pragma once

// Where the log's rows go: a file handle (a HANDLE, spelt void* so that this header does
// not need <windows.h>).
using OutputHandle = void*;
inline constexpr OutputHandle kNoOutput = nullptr;
