#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

#include "formlayout.h"

// The control id of a control of the layout: its place in the table plus this. A program
// that drives the window (a test) finds each control by it.
inline constexpr int kFirstControlId = 100;
inline int controlId(std::string_view name) {
    const auto layout = formLayout();
    const auto it = std::ranges::find(layout, name, &ControlLayout::name);
    return kFirstControlId + static_cast<int>(std::distance(layout.begin(), it));
}
// The window's class name, for FindWindow.
inline constexpr wchar_t kFormClassName[] = L"QM74Form";
// The class of the port buttons' right-click menu (portmenu.h).
inline constexpr wchar_t kPortMenuClassName[] = L"QM74PortMenu";
