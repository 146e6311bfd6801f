// The fonts and brushes the window and its controls are drawn with, each made once.
#include "tform1.h"

namespace {

int CALLBACK noteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// Whether a font family of that name is installed.
bool fontInstalled(const std::wstring& face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    HDC screen = GetDC(nullptr);
    bool found = false;
    EnumFontFamiliesExW(screen, &wanted, &noteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The font the system shows its messages in.
std::wstring systemFontFace() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return metrics.lfMessageFont.lfFaceName;
    }
    return L"MS Shell Dlg 2";
}

}  // namespace

HFONT TForm1::fontFor(int pixelSize, bool bold) {
    const auto key = std::pair(pixelSize, bold);
    if (const auto it = m_fonts.find(key); it != m_fonts.end()) {
        return it->second;
    }
    if (m_face.face.empty()) {
        m_face = chooseFontFace(fontInstalled, systemFontFace());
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
