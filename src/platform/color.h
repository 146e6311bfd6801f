#pragma once

#include <cstdint>

// Colours are kept as 0x00BBGGRR everywhere (red in the lowest byte); they become
// screen pixels only where a canvas writes them.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clPurple = 0x800080;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clWhite = 0xFFFFFF;

constexpr int colorRed(TColor c) { return static_cast<int>(c & 0xFF); }
constexpr int colorGreen(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int colorBlue(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

constexpr TColor fromRgb(int r, int g, int b) {
    return static_cast<TColor>((b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF));
}
