/*
 * Reads the wall clock once and splits that instant into local date, time and offset from UTC.
 */
#include <chrono>
#include <ctime>

#include "sweeprecord.h"

LocalTime localTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Seconds and milliseconds come from one count, so they always belong together: 1500 ms is
    // second 1 and millisecond 500.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return {tm.tm_year + 1900,
            tm.tm_mon + 1,
            tm.tm_mday,
            tm.tm_hour,
            tm.tm_min,
            tm.tm_sec,
            static_cast<int>(ms % 1000),
            static_cast<int>(tm.tm_gmtoff)};
}
