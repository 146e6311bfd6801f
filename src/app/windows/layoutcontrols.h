#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <functional>
#include <string>
#include <vector>

#include "displayscale.h"

// The window's font at a character height in display pixels, bold or not.
using FontSource = std::function<HFONT(int pixelSize, bool bold)>;

// Every control of the layout as a child of `parent`, with its class, style, id, text and
// initial state, made in the Tab key's order; returned in the layout's order. Their places,
// sizes and fonts come from placeLayoutControls.
std::vector<HWND> createLayoutControls(HWND parent);

// Places the controls at the scale: each at its scaled place and size with its font at the
// scaled height; a label as wide as its text (not into the plot), a check box or port
// button widened into the free room on its line so that its caption shows whole.
void placeLayoutControls(const std::vector<HWND>& controls, const LayoutScale& scale,
                         const FontSource& fonts);

// The width of the text in the control's font.
int controlTextWidth(HWND control, const std::wstring& text);
// The control's text.
std::wstring controlText(HWND control);
