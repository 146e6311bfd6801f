#pragma once

#include <windows.h>

#include <string>

// The system's own words for an error code, in UTF-8 and without the line end they come
// with; "error N" when the system has none.
std::string systemReason(DWORD error);
