#pragma once

#include <QString>
#include <cstdint>

// The CSV row the program must write for the simulated unit's frame number `frameIndex`,
// recorded as sample `sample` at `time` (the time is the program's own, taken as read).
QString expectedUnitRow(int sample, std::uint32_t frameIndex, const QString& time);
