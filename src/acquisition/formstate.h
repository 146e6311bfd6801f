#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "color.h"
#include "exchange.h"

// The main window's own fields beyond its controls: zero when the window is created,
// given their defaults when it is shown.
struct FormState {
    std::int16_t ReplyTicks = 0;
    std::int16_t PaceTicks = 0;
    std::uint16_t SamplingTime = 0;
    std::uint16_t ImageCount = 0;
    std::uint8_t Measuring = 0;
    std::uint16_t PlotX = 0;
    std::uint8_t GridDrawn = 0;
    std::array<std::uint8_t, 4> LevelState{};
    std::array<std::uint8_t, kReplyBufferSize> RxBuffer{};
    // How many bytes the last read delivered into RxBuffer; a frame is taken from
    // these alone, never from bytes an earlier read left behind.
    std::size_t RxCount = 0;
    std::array<std::uint8_t, 30> ParRecord{};
    TColor Ch1Color = 0;
    TColor Ch2Color = 0;
};
