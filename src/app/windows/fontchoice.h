#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formlayout.h"

// The window's font where it is installed; where it is not (Windows without its Japanese
// fonts), the first installed of a short list of Japanese UI fonts, else the system's own.
struct FontChoice {
    std::wstring face;
    bool preferred = false;  // the window's own font: asked for with its Japanese character set
};
FontChoice chooseFontFace(const std::function<bool(const std::wstring&)>& installed,
                          const std::wstring& systemFace);
// The choice among the fonts this system has installed, beside its own message font.
FontChoice installedFontFace();
// The Japanese UI fonts tried in turn, closest in shape to the window's font first.
const std::vector<std::wstring>& fallbackFaces();

// The width of a label showing a text `textWidth` wide, in display pixels at the given
// place (left, top, described width and height, all scaled). It sizes itself to its text,
// never below its described width, and never reaches into the plot area (plotLeft ..
// plotRight, plotTop .. plotBottom, scaled): a wider font is cut at the plot's edge.
struct LabelBox {
    int left;
    int top;
    int width;
    int height;
};
struct PlotBox {
    int left;
    int top;
    int right;   // the last column inside
    int bottom;  // the last row inside
};
int labelWidth(const LabelBox& label, int textWidth, const PlotBox& plot);
