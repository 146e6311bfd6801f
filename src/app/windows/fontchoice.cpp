/*
 * Picks a font face by putting each candidate to the caller's `installed` test, and limits label
 * widths by arithmetic on boxes already scaled.
 */
#include "fontchoice.h"

#include <algorithm>
#include <string_view>

#include "widetext.h"

const std::vector<std::wstring>& fallbackFaces() {
    static const std::vector<std::wstring> faces = {L"MS UI Gothic", L"Meiryo UI", L"Yu Gothic UI"};
    return faces;
}

FontChoice chooseFontFace(const std::function<bool(const std::wstring&)>& installed,
                          const std::wstring& systemFace) {
    const std::u8string_view name = kFormFontName;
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
    return {systemFace, false};
}

int labelWidth(const LabelBox& label, int textWidth, const PlotBox& plot) {
    const int width = std::max(label.width, textWidth);
    // The plot's bottom row is inside it, a label's top plus height is just below the label: top
    // 10 and height 12 cover rows 10 to 21 and miss a plot starting at row 22.
    const bool besidePlotRows = label.top <= plot.bottom && plot.top < label.top + label.height;
    if (besidePlotRows && label.left < plot.left) {
        // The plot's edge wins over both widths: from left 10 to a plot at 100, a text 120 wide
        // gets 90.
        return std::min(width, plot.left - label.left);
    }
    return width;
}
