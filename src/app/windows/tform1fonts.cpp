// The fonts and brushes the window and its controls are drawn with, each made once.
#include "tform1.h"

HFONT TForm1::fontFor(int pixelSize, bool bold) {
    const auto key = std::pair(pixelSize, bold);
    if (const auto it = m_fonts.find(key); it != m_fonts.end()) {
        return it->second;
    }
    if (m_face.face.empty()) {
        m_face = installedFontFace();
    }
    // A negative height is the character height in pixels.
    HFONT font = CreateFontW(-pixelSize, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             m_face.preferred ? SHIFTJIS_CHARSET : DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, m_face.face.c_str());
    m_fonts.emplace(key, font);
    return font;
}

HBRUSH TForm1::brushFor(TColor color) {
    if (const auto it = m_brushes.find(color); it != m_brushes.end()) {
        return it->second;
    }
    // TColor is laid out as GDI's COLORREF.
    HBRUSH brush = CreateSolidBrush(color);
    m_brushes.emplace(color, brush);
    return brush;
}

LRESULT TForm1::controlColors(HDC dc, HWND hwnd) {
    const ControlLayout* c = layoutOf(hwnd);
    if (c == nullptr) {
        return reinterpret_cast<LRESULT>(brushFor(clSilver));
    }
    // Boxes one types into, or reads from, are white; everything else stands on the
    // window's silver unless the layout says otherwise.
    const bool box = c->kind == ControlKind::Edit || c->kind == ControlKind::Memo;
    const TColor background = c->background.value_or(box ? clWhite : clSilver);
    SetTextColor(dc, c->textColor.value_or(clBlack));
    SetBkColor(dc, background);
    SetBkMode(dc, OPAQUE);
    return reinterpret_cast<LRESULT>(brushFor(background));
}
