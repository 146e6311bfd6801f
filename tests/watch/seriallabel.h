#pragma once

#include <QImage>
#include <algorithm>
#include <cstdlib>

#include "formlayout.h"

// The pixels of a window's picture in the ink of the serial line's label, within its box:
// the bench shows that label, a watcher, which has no serial line, none of it.
inline int serialLineInk(const QImage& picture) {
    const auto layout = formLayout();
    const auto label = std::find_if(layout.begin(), layout.end(),
                                    [](const ControlLayout& c) { return c.name == "Label5"; });
    if (label == layout.end() || !label->textColor) {
        return -1;
    }
    // A TColor holds red in its lowest byte. Smoothed text has shades of its ink: near it,
    // far from the window's grey, the status line's white and its red.
    const TColor ink = *label->textColor;
    const int r = static_cast<int>(ink & 0xFF);
    const int g = static_cast<int>((ink >> 8) & 0xFF);
    const int b = static_cast<int>((ink >> 16) & 0xFF);
    constexpr int kNear = 160;
    int count = 0;
    for (int y = label->y; y < label->y + label->height; ++y) {
        for (int x = label->x; x < label->x + label->width; ++x) {
            const QRgb p = picture.pixel(x, y);
            count +=
                std::abs(qRed(p) - r) + std::abs(qGreen(p) - g) + std::abs(qBlue(p) - b) < kNear
                    ? 1
                    : 0;
        }
    }
    return count;
}
