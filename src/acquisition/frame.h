#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The unit's reply: a sync byte among the first bytes of a read, then CH1 and CH2 high
// byte first, then the level byte (bit 3 HH down to bit 0 LL).
constexpr std::uint8_t kSyncByte = 0x55;
constexpr std::size_t kSyncWindow = 50;
constexpr std::size_t kFrameSize = 6;
constexpr std::size_t kCh1Offset = 1;
constexpr std::size_t kCh2Offset = 3;
constexpr std::size_t kLevelOffset = 5;

struct Frame {
    std::size_t sync = 0;  // position of the sync byte in the read
    std::uint16_t ch1 = 0;
    std::uint16_t ch2 = 0;
    std::uint8_t levels = 0;
};

// The frame of one read: the first sync byte among its first 50 bytes, with the whole
// frame inside the read (bytes an earlier read left behind are stale). nullopt when there
// is none: a reception error.
std::optional<Frame> findFrame(const std::uint8_t* read, std::size_t count);
