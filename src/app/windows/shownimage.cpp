/*
 * Swaps the bitmap of a static control and frees what is left over: the control takes the new
 * bitmap first, and what it hands back and the previous bitmap are deleted after that.
 */
#include "shownimage.h"

namespace {

// Shows the bitmap in a static control, turned into a picture control; returns what the
// control hands back.
HBITMAP showBitmap(HWND control, HBITMAP bitmap) {
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    if ((style & SS_TYPEMASK) != SS_BITMAP) {
        SetWindowLongPtrW(control, GWL_STYLE,
                          (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_BITMAP);
    }
    return reinterpret_cast<HBITMAP>(
        SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}

}  // namespace

ShownImage::~ShownImage() { clear(); }

void ShownImage::show(HBITMAP bitmap) {
    const HBITMAP back = showBitmap(m_control, bitmap);
    // A handle equal to m_bitmap is left to the next step, so that none is deleted twice.
    if (back != nullptr && back != bitmap && back != m_bitmap) {
        DeleteObject(back);
    }
    if (m_bitmap != nullptr && m_bitmap != bitmap) {
        DeleteObject(m_bitmap);
    }
    m_bitmap = bitmap;
}

void ShownImage::clear() {
    if (m_bitmap == nullptr) {
        return;
    }
    // A destroyed control takes no message, so the bitmap is deleted directly.
    if (IsWindow(m_control) != FALSE) {
        show(nullptr);
    } else {
        DeleteObject(m_bitmap);
        m_bitmap = nullptr;
    }
}
