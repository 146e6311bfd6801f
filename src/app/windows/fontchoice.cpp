// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <algorithm>
#include <string_view>

#include "fontchoice.h"
#include "widetext.h"

const std::vector<std::wstring>& fallbackFaces() {
    static const std::vector<std::wstring> faces = {L"MS UI Gothic", L"Meiryo UI", L"Yu Gothic UI"};
    return faces;
}

FontChoice chooseFontFace(const std::function<bool(const std::wstring&)>& installed,
                          const std::wstring& systemFace) {
    const std::u8string_view name = kFormFontName;
    // The name is held as char8_t, and toWide takes char, so the same bytes are viewed as char.
    const std::wstring own =
        toWide(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    if (installed(own)) {
        return {own, true};
    }
    for (const std::wstring& face : fallbackFaces()) {
        if (installed(face)) {
            return {face, false};
        }
    }
    // Returned without asking `installed`, so there is a face to use even when every test fails.
    return {systemFace, false};
}

namespace {

int CALLBACK noteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Zero ends the enumeration: one match is enough.
    return 0;
}

// Whether a font family of that name is installed.
bool fontInstalled(const std::wstring& face) {
    LOGFONTW wanted{};
    // With this character set a family matches by name whatever sets it covers.
    wanted.lfCharSet = DEFAULT_CHARSET;
    // copy writes no terminator; the zeroed structure supplies it, which is why the last place is
    // left free.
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

FontChoice installedFontFace() { return chooseFontFace(fontInstalled, systemFontFace()); }

int labelWidth(const LabelBox& label, int textWidth, const PlotBox& plot) {
    const int width = std::max(label.width, textWidth);
    // The plot's bottom is its last row inside, hence <=, while top + height is the first row
    // below the label, hence <. A label at top 80, height 20, covers rows 80 to 99 and is not
    // beside a plot starting at 100.
    const bool besidePlotRows = label.top <= plot.bottom && plot.top < label.top + label.height;
    if (besidePlotRows && label.left < plot.left) {
        // The cut comes last, so the plot's edge outranks both widths: at left 10, with a text 120
        // wide and the plot at 100, the label gets 90. The test for left keeps this difference
        // above zero.
        return std::min(width, plot.left - label.left);
    }
    return width;
}
