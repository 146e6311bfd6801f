// The window moved to a display of another scale (WM_DPICHANGED, which wine never sends
// by itself): laid out anew at that scale, its picture unchanged, the wheel paging over the
// plot's display pixels and nowhere else.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driverkit.h"
#include "formlayout.h"
#include "formstate.h"
#include "plot.h"
#include "recordingport.h"
#include "scriptedpump.h"
#include "sweeprecord.h"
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

// The window moved to a display of that scale, as Windows tells it.
void moveToScale(TForm1& form, unsigned dpi) {
    RECT suggested{20, 20, 20 + MulDiv(880, static_cast<int>(dpi), 96),
                   20 + MulDiv(618, static_cast<int>(dpi), 96)};
    SendMessageW(form.handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
}

TEST(DisplayScaleChange, LaysTheWindowOutAtTheNewScaleAndKeepsItsPicture) {
    FormState state;
    RecordingPort port;
    ScriptedPump pump(state);
    TForm1 form(state, port, pump,
                FormContext{std::filesystem::temp_directory_path() / "qm74-scale", [] {}});
    ASSERT_EQ(windowDpi(form.handle()), 96u) << "the test's display is at 96 dpi";
    const std::vector<std::uint8_t> before = copied(form);
    ASSERT_FALSE(before.empty());

    moveToScale(form, kNewDpi);

    // Every control at its scaled place and height.
    for (const ControlLayout& c : formLayout()) {
        const ClientPlace place = clientPlace(c);
        const RECT box = placeIn(form.handle(), form.control(c.name));
        EXPECT_EQ(box.left, scaled(place.x)) << c.name;
        EXPECT_EQ(box.top, scaled(place.y)) << c.name;
        EXPECT_EQ(box.bottom, scaled(place.y + c.height)) << c.name;
    }
    // The value under the pointer: the plot's tool on its display pixels.
    HWND tip = tooltipOf(form.handle());
    ASSERT_NE(tip, nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    ASSERT_TRUE(SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_EQ(tool.rect.left, scaled(kPlotLeft));
    EXPECT_EQ(tool.rect.right, scaled(kPlotRight + 1));
    EXPECT_EQ(tool.rect.top, scaled(kPlotTop));
    EXPECT_EQ(tool.rect.bottom, scaled(kPlotBottom + 1));

    EXPECT_EQ(copied(form), before);
}

// Each display pixel of a scaled layout pixel is taken as that layout pixel: the blocks of
// every column meet without gaps or overlaps, at the scales Windows offers.
TEST(DisplayScaleChange, EachDisplayPixelBelongsToTheLayoutPixelDrawnThere) {
    for (const unsigned dpi : {96u, 120u, 144u, 168u, 192u}) {
        const LayoutScale scale{dpi};
        for (int display = 0; display < scale.toDisplay(900); ++display) {
            const int layout = scale.toLayout(display);
            EXPECT_LE(scale.toDisplay(layout), display) << dpi << " dpi, pixel " << display;
            EXPECT_GT(scale.toDisplay(layout + 1), display) << dpi << " dpi, pixel " << display;
        }
    }
}

// At 150 %: a notch of the wheel over the plot's bottom-right display pixel pages the file
// shown; one just left of the plot, or just below it, does not.
TEST(DisplayScaleChange, TheWheelPagesOverThePlotAtItsScaledPlace) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qm74-wheel";
    std::filesystem::create_directories(folder);
    std::string text = std::string(kCsvHeader) + "\n";
    for (std::uint64_t sample = 0; sample < 2000; ++sample) {
        const int second = static_cast<int>(sample);
        appendCsvRow(text,
                     SampleRow{sample,
                               {2026, 12, 18, second / 3600, second / 60 % 60, second % 60, 0},
                               100,
                               200,
                               0});
    }
    const std::filesystem::path file = folder / "night.csv";
    std::ofstream(file, std::ios::binary) << text;
    FormState state;
    RecordingPort port;
    ScriptedPump pump(state);
    TForm1 form(state, port, pump,
                FormContext{folder, [] {}, nullptr,
                            [](const std::string& message) { ADD_FAILURE() << message; }});
    moveToScale(form, kNewDpi);
    form.openFile(file);
    ASSERT_TRUE(form.viewing());
    const auto firstShown = [&form] {
        const SampleRow* row = form.rowAtColumn(0);
        return row != nullptr ? row->sample : ~std::uint64_t{0};
    };
    const std::uint64_t lastPage = firstShown();
    // A notch back at a point of the client area, in display pixels.
    const auto turnAt = [&form](int x, int y) {
        POINT at{x, y};
        ClientToScreen(form.handle(), &at);
        MSG message{};
        message.hwnd = form.handle();
        message.message = WM_MOUSEWHEEL;
        message.wParam = MAKEWPARAM(0, WHEEL_DELTA);
        message.lParam = MAKELPARAM(at.x, at.y);
        return form.viewMessage(message);
    };
    const int right = scaled(kPlotRight + 1) - 1;
    const int bottom = scaled(kPlotBottom + 1) - 1;

    EXPECT_FALSE(turnAt(scaled(kPlotLeft) - 1, scaled((kPlotTop + kPlotBottom) / 2)));
    EXPECT_FALSE(turnAt(right, scaled(kPlotBottom + 1)));
    EXPECT_EQ(firstShown(), lastPage);
    EXPECT_TRUE(turnAt(right, bottom));
    EXPECT_LT(firstShown(), lastPage) << "a page back";
}

}  // namespace
