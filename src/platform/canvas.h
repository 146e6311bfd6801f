#pragma once

#include <cstddef>
#include <functional>

#include "color.h"
#include "pixelimage.h"

enum TPenStyle { psSolid, psDot };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

struct TBrush {
    TColor Color = clWhite;
};

// Columns first..last of the image; empty when last < first.
struct ColumnSpan {
    int first = 0;
    int last = -1;
    bool empty() const { return last < first; }
};

// Drawing surface over an off-screen image of the window's client area, with one
// shared pen and brush. Conventions the graph relies on:
//  - LineTo paints from the current point up to, not including, its end point;
//  - FillRect leaves the right column and the bottom row unfilled;
//  - a dotted 1-pixel line is opaque: its gaps are painted in the brush colour;
//  - a pen wider than one pixel draws solid; the extra pixels lie before the line
//    (left of a vertical line, above a horizontal one).
class Canvas {
public:
    Canvas(int width, int height, TColor background);

    TPen Pen;
    TBrush Brush;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void FillRect(int left, int top, int right, int bottom);

    TColor pixel(int x, int y) const;
    int width() const { return m_image.width; }
    int height() const { return m_image.height; }
    // The pixels themselves: a window shows them as they are, without a copy.
    const PixelImage& image() const { return m_image; }

    // Called with the bounding box of every change, so a window repaints only that.
    void setChangeListener(std::function<void(const PixelRect&)> listener);
    // The columns any drawing has changed since the last call; a new canvas counts as
    // changed everywhere. Lets the grid repaint only where something was drawn over it.
    ColumnSpan takeChangedColumns();

private:
    void setPixel(int x, int y, TColor c);
    // Bounding box of the pixels one drawing operation actually changes.
    void beginChange();
    void endChange();

    PixelImage m_image;
    int m_x = 0;
    int m_y = 0;
    std::function<void(const PixelRect&)> m_listener;
    int m_changeLeft = 0;
    int m_changeTop = 0;
    int m_changeRight = -1;
    int m_changeBottom = -1;
    ColumnSpan m_changedColumns;
};
