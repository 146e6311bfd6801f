#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <functional>
#include <optional>
#include <vector>

#include "layoutcontrols.h"
#include "pixelimage.h"
#include "shownimage.h"

// The window as the layout describes it at 96 dpi, never shown: the source of every
// picture (the saved picture, COPY, the thumbnail). Its controls follow the shown window's
// texts and states, and paint themselves into a memory bitmap over the canvas, so that a
// picture is the same whatever is on the screen (the window minimized, covered, on a
// locked workstation) and whatever the display's scale.
class PictureWindow {
  public:
    // `colors` answers a control's WM_CTLCOLOR* as the shown window does.
    PictureWindow(std::function<LRESULT(HDC, HWND)> colors, const FontSource& fonts);
    ~PictureWindow();
    PictureWindow(const PictureWindow&) = delete;
    PictureWindow& operator=(const PictureWindow&) = delete;

    // Takes the texts, check states and the monitor box's scroll position of the shown
    // window's controls (in the layout's order).
    void follow(const std::vector<HWND>& shown);
    // The thumbnail's picture at its own size, the picture window's from now on.
    void setThumbnail(HBITMAP bitmap);
    // The thumbnail's bitmap at its own size; null before the first.
    HBITMAP thumbnail() const { return m_thumbnail->bitmap(); }
    // The canvas with every control painted over it.
    PixelImage compose(const PixelImage& canvas);

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void paintCanvas(HDC dc) const;
    void paintControl(HDC dc, HWND control) const;

    std::function<LRESULT(HDC, HWND)> m_colors;
    HWND m_hwnd = nullptr;
    std::vector<HWND> m_controls;
    const PixelImage* m_canvas = nullptr;
    std::optional<ShownImage> m_thumbnail;
};

// A DIB section with 32-bit pixels, rows from the top; its pixels reachable at `bits`.
HBITMAP topDownBitmap(int width, int height, void** bits);
BITMAPINFO topDownInfo(int width, int height);
