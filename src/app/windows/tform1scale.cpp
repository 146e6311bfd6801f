// The window at its display's scale: the layout's pixels become blocks of display pixels.
#include <algorithm>

#include "tform1.h"

void TForm1::applyScale() {
    placeLayoutControls(m_controls, m_scale,
                        [this](int pixelSize, bool bold) { return fontFor(pixelSize, bold); });
    SendMessageW(m_hwnd, WM_SETFONT,
                 reinterpret_cast<WPARAM>(fontFor(m_scale.fontSize(kFormFontPixelSize), false)),
                 FALSE);
    if (m_picture != nullptr && m_picture->thumbnail() != nullptr) {
        showShownThumbnail();
    }
}

void TForm1::onDpiChanged(unsigned dpi, const RECT& suggested) {
    // Moved to a display of another scale: everything drawn anew at its resolution.
    m_scale.dpi = dpi;
    SetWindowPos(m_hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    applyScale();
    // The status strip keeps to its text's width.
    HWND status = control("Label3");
    RECT box;
    GetWindowRect(status, &box);
    SetWindowPos(status, nullptr, 0, 0, controlTextWidth(status, controlText(status)),
                 box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The port menu takes the new font from its next opening (one open now keeps its own).
    if (!m_portMenu->isOpen()) {
        m_portMenu = std::make_unique<PortMenu>(
            m_hwnd, fontFor(m_scale.fontSize(kFormFontPixelSize), false));
    }
    scaleTooltips();
    InvalidateRect(m_hwnd, nullptr, TRUE);
}

void TForm1::invalidateCanvas(const PixelRect& changed) {
    // Every display pixel of the changed canvas pixels.
    const RECT box{m_scale.toDisplay(changed.left), m_scale.toDisplay(changed.top),
                   m_scale.toDisplay(changed.right + 1), m_scale.toDisplay(changed.bottom + 1)};
    InvalidateRect(m_hwnd, &box, FALSE);
}

void TForm1::paintCanvas(HDC dc) {
    const PixelImage& image = m_canvas.image();
    const BITMAPINFO info = topDownInfo(image.width, image.height);
    const int width = m_scale.toDisplay(image.width);
    const int height = m_scale.toDisplay(image.height);
    if (m_scale.dpi == kLayoutDpi) {
        SetDIBitsToDevice(
            dc, 0, 0, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height), 0, 0, 0,
            static_cast<UINT>(image.height), image.pixels.data(), &info, DIB_RGB_COLORS);
    } else {
        // Each pixel of the canvas a block of display pixels, never a blend of neighbours.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, 0, 0, width, height, 0, 0, image.width, image.height, image.pixels.data(),
                      &info, DIB_RGB_COLORS, SRCCOPY);
    }
    // A window made larger than the canvas shows its background beyond it.
    RECT client;
    GetClientRect(m_hwnd, &client);
    const HBRUSH background = brushFor(clSilver);
    if (client.right > width) {
        const RECT right{width, 0, client.right, client.bottom};
        FillRect(dc, &right, background);
    }
    if (client.bottom > height) {
        const RECT below{0, height, std::min<LONG>(client.right, width), client.bottom};
        FillRect(dc, &below, background);
    }
}

LayoutPoint TForm1::layoutPoint(POINT client) const {
    return LayoutPoint{m_scale.toLayout(client.x), m_scale.toLayout(client.y)};
}
