#pragma once

#include <cstdlib>

#include "sweeprecord.h"

// The made-up clock of the log's soaks (Linux and Windows): it moves on a minute with each
// reading (one a sample, and one for each time-out or coming and going of the port), so that
// a day is 1440 readings; what the process holds is counted every 300.
namespace soakclock {

constexpr int kShortDays = 15;
constexpr int kSecondsPerReading = 60;
constexpr int kReadingsPerDay = 86400 / kSecondsPerReading;
constexpr int kCountEvery = 300;

// From 2026-12-15 23:00 on (the first midnight within a few hundred samples), `seconds` on.
inline LocalTime madeUpTime(long seconds) {
    seconds += 23 * 3600;
    LocalTime time{2026, 12, 15};
    time.day += static_cast<int>(seconds / 86400);
    time.hour = static_cast<int>(seconds / 3600 % 24);
    time.minute = static_cast<int>(seconds / 60 % 60);
    time.second = static_cast<int>(seconds % 60);
    return time;
}

// QM74_SOAK_DAYS, else the short run's.
inline int daysWanted() {
    const char* named = std::getenv("QM74_SOAK_DAYS");
    const int days = named != nullptr ? std::atoi(named) : 0;
    return days > 0 ? days : kShortDays;
}

// Past the last midnight and a little into that day.
inline long samplesFor(int days) { return static_cast<long>(days) * kReadingsPerDay + 1000; }

}  // namespace soakclock
