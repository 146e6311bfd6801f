/*
 * Reads the system clock once, converts it to local time and takes the UTC offset from the
 * difference.
 */
#include <windows.h>

#include "sweeprecord.h"

namespace {

constexpr LONGLONG kFileTimeTicksPerSecond = 10'000'000;

// Counts the fields as they stand, whatever their zone, so two times can be subtracted.
LONGLONG ticks(const SYSTEMTIME& time) {
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(file.dwHighDateTime) << 32) |
                                 file.dwLowDateTime);
}

}  // namespace

LocalTime localTimeNow() {
    // One reading of the clock gives both the local time and its offset from UTC.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FileTimeToSystemTime(&now, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    // One hour east is 36,000,000,000 ticks, giving 3600; west of UTC the result is negative.
    const auto offset = static_cast<int>((ticks(local) - ticks(utc)) / kFileTimeTicksPerSecond);
    return {local.wYear,   local.wMonth,  local.wDay,          local.wHour,
            local.wMinute, local.wSecond, local.wMilliseconds, offset};
}
