/*
 * Draws lines and rectangles into an image held in memory and tracks what they change. LineTo and
 * FillRect bracket their work with beginChange and endChange, and setPixel in between widens a
 * bounding box for each pixel whose value really changes. endChange then merges the box into the
 * columns waiting for takeChangedColumns and reports it to the listener. A pixel written outside
 * that bracket would go unreported.
 */
#include "canvas.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

Canvas::Canvas(int width, int height, TColor background)
    : m_image(width, height, background), m_changedColumns{0, width - 1} {}

void Canvas::MoveTo(int x, int y) {
    m_x = x;
    m_y = y;
}

// The current point moves to the end even when nothing is visible, so joined segments continue
// correctly. A line to its own starting point paints nothing.
void Canvas::LineTo(int x, int y) {
    const int x0 = m_x;
    const int y0 = m_y;
    m_x = x;
    m_y = y;

    const int penWidth = std::max(1, Pen.Width);
    const bool dotted = penWidth == 1 && Pen.Style == psDot;
    // Differences are taken in long long, since two far-apart int coordinates can differ by more
    // than an int holds.
    const long long dx = std::llabs(static_cast<long long>(x) - x0);
    const long long dy = std::llabs(static_cast<long long>(y) - y0);
    const int sx = x >= x0 ? 1 : -1;
    const int sy = y >= y0 ? 1 : -1;
    const bool steep = dy > dx;
    const int extra = penWidth - 1;

    // Pixel i of the 1-pixel line; a wide pen adds pixels before it across the line.
    auto plot = [&](long long px, long long py, long long i) {
        const TColor c = dotted && (i & 1) ? Brush.Color : Pen.Color;
        for (int k = 0; k <= extra; ++k) {
            // A pen of width 3 on a vertical line at x = 10 covers columns 10, 9 and 8. Clipping
            // is done here per pixel, so a wide line partly outside keeps its visible part.
            const long long qx = steep ? px - k : px;
            const long long qy = steep ? py : py - k;
            if (qx >= 0 && qy >= 0 && qx < m_image.width && qy < m_image.height) {
                setPixel(static_cast<int>(qx), static_cast<int>(qy), c);
            }
        }
    };

    beginChange();
    if (dx == 0 || dy == 0) {
        // Axis-aligned lines only visit the part that can reach the image, so far-off
        // coordinates cost nothing.
        const long long n = std::max(dx, dy);
        const long long start = steep ? y0 : x0;
        const int step = steep ? sy : sx;
        const long long limit = steep ? m_image.height : m_image.width;
        // The range of i is cut to the image: from x = -5 to 10 in a width of 100, i runs from 5
        // to 14 and paints columns 0 to 9. As i still counts from the line's true start, clipping
        // does not shift the dots.
        long long first = 0;
        long long last = n - 1;
        if (step > 0) {
            first = std::max(first, -start);
            last = std::min(last, limit - 1 - start);
        } else {
            first = std::max(first, start - (limit - 1));
            last = std::min(last, start);
        }
        for (long long i = first; i <= last; ++i) {
            if (steep) {
                plot(x0, start + i * step, i);
            } else {
                plot(start + i * step, y0, i);
            }
        }
    } else {
        long long px = x0;
        long long py = y0;
        // Bresenham's error term decides at each pixel whether to step in x, in y or in both. From
        // (0,0) to (3,1) it starts at 2 and paints (0,0), (1,0) and (2,1), stopping before the end
        // point.
        long long err = dx - dy;
        const long long n = std::max(dx, dy);
        for (long long i = 0; i < n; ++i) {
            plot(px, py, i);
            const long long e2 = 2 * err;
            if (e2 > -dy) {
                err -= dy;
                px += sx;
            }
            if (e2 < dx) {
                err += dx;
                py += sy;
            }
        }
    }
    endChange();
}

void Canvas::FillRect(int left, int top, int right, int bottom) {
    // Clipped to the image first; a rectangle with right <= left or bottom <= top fills nothing.
    const int x0 = std::max(left, 0);
    const int x1 = std::min(right, width());
    const int y0 = std::max(top, 0);
    const int y1 = std::min(bottom, height());
    beginChange();
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) setPixel(x, y, Brush.Color);
    }
    endChange();
}

// Reading outside the image gives black instead of failing.
TColor Canvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return clBlack;
    return m_image.at(x, y);
}

void Canvas::setChangeListener(std::function<void(const PixelRect&)> listener) {
    m_listener = std::move(listener);
}

// Hands over the collected columns and leaves an empty span, so each change is reported to one
// caller only.
ColumnSpan Canvas::takeChangedColumns() { return std::exchange(m_changedColumns, ColumnSpan{}); }

void Canvas::setPixel(int x, int y, TColor c) {
    if (x < 0 || y < 0 || x >= m_image.width || y >= m_image.height) return;
    std::uint32_t& p = m_image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_image.width) +
                                      static_cast<std::size_t>(x)];
    const std::uint32_t value = toPixel(c);
    // Painting a pixel in the colour it already has is no change, so redrawing the same picture
    // causes no repaint.
    if (p == value) return;
    p = value;
    m_changeLeft = std::min(m_changeLeft, x);
    m_changeTop = std::min(m_changeTop, y);
    m_changeRight = std::max(m_changeRight, x);
    m_changeBottom = std::max(m_changeBottom, y);
}

void Canvas::beginChange() {
    // An inside-out box: the first changed pixel sets all four sides, and a right side still at -1
    // tells endChange that nothing changed.
    m_changeLeft = std::numeric_limits<int>::max();
    m_changeTop = std::numeric_limits<int>::max();
    m_changeRight = -1;
    m_changeBottom = -1;
}

void Canvas::endChange() {
    if (m_changeRight < 0) return;
    if (m_changedColumns.empty()) {
        m_changedColumns = {m_changeLeft, m_changeRight};
    } else {
        m_changedColumns.first = std::min(m_changedColumns.first, m_changeLeft);
        m_changedColumns.last = std::max(m_changedColumns.last, m_changeRight);
    }
    if (m_listener) m_listener(PixelRect{m_changeLeft, m_changeTop, m_changeRight, m_changeBottom});
}

PixelRect PixelRect::united(const PixelRect& other) const {
    if (empty()) return other;
    if (other.empty()) return *this;
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
}
