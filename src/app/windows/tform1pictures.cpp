// The pictures of the window, and the thumbnail of the last one saved.
#include <algorithm>

#include "tform1.h"

// A picture shows the window as it is now, changes still waiting for the frame included,
// drawn by the program itself at the layout's own size: the same at every display scale
// and whatever the screen shows.
PixelImage TForm1::pictureOfWindow() {
    commitStatus();
    m_picture->follow(m_controls);
    return m_picture->compose(m_canvas.image());
}

void TForm1::showThumbnail(const PixelImage& picture) {
    // The picture at its own size from its top-left corner, clipped to the control.
    const ControlLayout& place = *findControl("Image1");
    const int width = std::min(place.width, picture.width);
    const int height = std::min(place.height, picture.height);
    void* bits = nullptr;
    HBITMAP bitmap = topDownBitmap(width, height, &bits);
    if (bitmap == nullptr) {
        return;
    }
    auto* target = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y) {
        std::copy_n(picture.row(y), width, target + static_cast<std::ptrdiff_t>(y) * width);
    }
    m_picture->setThumbnail(bitmap);
    showShownThumbnail();
}

void TForm1::showShownThumbnail() {
    // On the screen at the display's scale, each of its pixels a block as the plot's are.
    const HBITMAP thumbnail = m_picture->thumbnail();
    BITMAP source{};
    GetObjectW(thumbnail, sizeof source, &source);
    const int width = m_scale.toDisplay(source.bmWidth);
    const int height = m_scale.toDisplay(source.bmHeight);
    void* bits = nullptr;
    HBITMAP bitmap = topDownBitmap(width, height, &bits);
    if (bitmap == nullptr) {
        return;
    }
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    const HGDIOBJ oldFrom = SelectObject(from, thumbnail);
    const HGDIOBJ oldTo = SelectObject(to, bitmap);
    SetStretchBltMode(to, COLORONCOLOR);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, source.bmWidth, source.bmHeight, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    m_shownThumbnail->show(bitmap);
}
