#pragma once

#include <cstdint>
#include <vector>

#include "color.h"

// 0x00BBGGRR -> 0xFFRRGGBB: a pixel as both window systems lay out a 32-bit image (the
// bytes blue, green, red, unused), so either shows the buffer without converting it.
constexpr std::uint32_t toPixel(TColor c) {
    return 0xFF000000u | (static_cast<std::uint32_t>(colorRed(c)) << 16) |
           (static_cast<std::uint32_t>(colorGreen(c)) << 8) | static_cast<std::uint32_t>(colorBlue(c));
}

constexpr TColor fromPixel(std::uint32_t p) {
    return fromRgb(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                   static_cast<int>(p & 0xFF));
}

// A picture of width x height pixels, row after row from the top, no padding.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    PixelImage() = default;
    PixelImage(int w, int h, TColor fill)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), toPixel(fill)) {}

    TColor at(int x, int y) const {
        return fromPixel(pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)]);
    }
    const std::uint32_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    bool operator==(const PixelImage&) const = default;
};

// A rectangle of pixels, both corners included; empty when right < left.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    bool empty() const { return right < left || bottom < top; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    // The smallest rectangle holding both.
    PixelRect united(const PixelRect& other) const;
    bool operator==(const PixelRect&) const = default;
};
