/*
 * Turns a Win32 error code into text by asking FormatMessageW, then trimming and converting the
 * answer.
 */
#include "systemerror.h"

#include <cwctype>

#include "widetext.h"

std::string systemReason(DWORD error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in `text`, hence the cast
    // and the LocalFree. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are given.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = length > 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!reason.empty() && std::iswspace(reason.back())) {
        reason.pop_back();
    }
    if (reason.empty()) {
        return "error " + std::to_string(error);
    }
    return fromWide(reason);
}
