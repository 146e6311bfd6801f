/*
 * Finds the unit's frame in the bytes of one read and decodes its channel values and level byte.
 */
#include "frame.h"

#include <algorithm>

std::optional<Frame> findFrame(const std::uint8_t* read, std::size_t count) {
    const std::size_t window = std::min(kSyncWindow, count);
    const std::uint8_t* sync = std::find(read, read + window, kSyncByte);
    const auto pos = static_cast<std::size_t>(sync - read);
    // With 10 bytes read, a sync at 4 fits (4 + 6 = 10); at 5 it does not.
    if (pos >= window || pos + kFrameSize > count) {
        return std::nullopt;
    }
    const auto value = [read, pos](std::size_t offset) {
        return static_cast<std::uint16_t>(read[pos + offset] * 256 + read[pos + offset + 1]);
    };
    return Frame{pos, value(kCh1Offset), value(kCh2Offset), read[pos + kLevelOffset]};
}
