#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

// The layout is drawn in pixels of a 96-dpi display. At another resolution every place and
// size is scaled from those.
inline constexpr unsigned kLayoutDpi = 96;

struct LayoutScale {
    unsigned dpi = kLayoutDpi;

    // The display pixel where a layout coordinate begins.
    int toDisplay(int layout) const;
    // The layout coordinate whose block of display pixels holds that display pixel: the
    // front end's one way from display pixels to the layout's.
    int toLayout(int display) const;
    // A length from a layout coordinate on: the span between the scaled ends, so that
    // neighbours stay neighbours and each layout pixel is a whole block of display pixels.
    int span(int from, int length) const { return toDisplay(from + length) - toDisplay(from); }
    // A font's character height.
    int fontSize(int layoutPixels) const { return toDisplay(layoutPixels); }
};

// What the running Windows offers: each function newer than Windows 7 is looked up when
// first needed and has a fallback there.

// The resolution the window is shown at: its display's, else the system's.
unsigned windowDpi(HWND hwnd);
// AdjustWindowRectEx at that resolution.
void adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, unsigned dpi);
// A system metric at that resolution.
int systemMetric(int index, unsigned dpi);

// While it lives, the windows this thread creates and the metrics it reads are those of a
// 96-dpi display (a window Windows does not scale while nobody shows it); nothing where the
// system cannot do that.
class LayoutDpiScope {
  public:
    LayoutDpiScope();
    ~LayoutDpiScope();
    LayoutDpiScope(const LayoutDpiScope&) = delete;
    LayoutDpiScope& operator=(const LayoutDpiScope&) = delete;

  private:
    void* m_previous = nullptr;
};
