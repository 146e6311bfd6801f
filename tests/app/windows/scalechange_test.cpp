// The window moved to a display of another scale (WM_DPICHANGED, which wine never sends
// by itself): laid out anew at that scale, its picture unchanged.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driverkit.h"
#include "formlayout.h"
#include "formstate.h"
#include "plot.h"
#include "recordingport.h"
#include "scriptedpump.h"
#include "tform1.h"

namespace {

constexpr unsigned kNewDpi = 144;

int scaled(int layout) { return MulDiv(layout, static_cast<int>(kNewDpi), 96); }

// COPY's picture, as the clipboard holds it.
std::vector<std::uint8_t> copied(TForm1& form) {
    form.Button8Click();
    std::vector<std::uint8_t> bytes;
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_DIB)) {
            const auto* dib = static_cast<const std::uint8_t*>(GlobalLock(data));
            bytes.assign(dib, dib + GlobalSize(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
    }
    return bytes;
}

// The place of a window in the form's client area.
RECT placeIn(HWND form, HWND control) {
    RECT box;
    GetWindowRect(control, &box);
    MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

using driverkit::tooltipOf;

TEST(DisplayScaleChange, LaysTheWindowOutAtTheNewScaleAndKeepsItsPicture) {
    FormState state;
    RecordingPort port;
    ScriptedPump pump(state);
    TForm1 form(state, port, pump,
                FormContext{std::filesystem::temp_directory_path() / "qm74-scale", [] {}});
    ASSERT_EQ(windowDpi(form.handle()), 96u) << "the test's display is at 96 dpi";
    const std::vector<std::uint8_t> before = copied(form);
    ASSERT_FALSE(before.empty());

    RECT suggested{20, 20, 20 + scaled(880), 20 + scaled(618)};
    SendMessageW(form.handle(), WM_DPICHANGED, MAKEWPARAM(kNewDpi, kNewDpi),
                 reinterpret_cast<LPARAM>(&suggested));

    // Every control at its scaled place and height.
    for (const ControlLayout& c : formLayout()) {
        const ClientPlace place = clientPlace(c);
        const RECT box = placeIn(form.handle(), form.control(c.name));
        EXPECT_EQ(box.left, scaled(place.x)) << c.name;
        EXPECT_EQ(box.top, scaled(place.y)) << c.name;
        EXPECT_EQ(box.bottom, scaled(place.y + c.height)) << c.name;
    }
    // The value under the pointer: plot column 300 on its display pixels.
    HWND tip = tooltipOf(form.handle());
    ASSERT_NE(tip, nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    ASSERT_TRUE(SendMessageW(tip, TTM_ENUMTOOLSW, 300, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_EQ(tool.rect.left, scaled(kPlotLeft + 300));
    EXPECT_EQ(tool.rect.right, scaled(kPlotLeft + 301));
    EXPECT_EQ(tool.rect.top, scaled(kPlotTop));

    EXPECT_EQ(copied(form), before);
}

}  // namespace
