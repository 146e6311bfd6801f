#include "networkreason.h"

// clang-format off: winsock2.h before windows.h
#include <winsock2.h>
// clang-format on

#include <array>
#include <cstring>
#include <utility>

#include "systemerror.h"

namespace {

// The errors a broker's connection meets, in the words Linux uses for them, so that a
// line on standard error reads the same on both systems.
constexpr std::array<std::pair<int, const char*>, 9> kSocketWords = {{
    {WSAECONNREFUSED, "Connection refused"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAECONNABORTED, "Software caused connection abort"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSAENETDOWN, "Network is down"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAEACCES, "Permission denied"},
}};

}  // namespace

std::string networkReason(int error) {
    for (const auto& [code, words] : kSocketWords) {
        if (code == error) {
            return words;
        }
    }
    if (error >= WSABASEERR) {
        return systemReason(static_cast<DWORD>(error));
    }
    return std::strerror(error);
}

void dropConnection(int socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }
