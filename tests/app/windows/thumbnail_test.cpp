// The thumbnail of the saved pictures over days: with the system's own controls (the
// program's manifest is this test's), a static control keeps a copy of each bitmap and hands
// it back at the next one. Every bitmap the window hands to its two thumbnail controls, and
// every handle that comes back, is gone once it is no longer shown.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "formlayout.h"
#include "formstate.h"
#include "recordingport.h"
#include "scriptedpump.h"
#include "tform1.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 40;
constexpr unsigned kNewDpi = 144;

// The handles of one static control's STM_SETIMAGE: the bitmaps it was given and what it
// handed back.
struct ImageTraffic {
    WNDPROC original = nullptr;
    std::set<HGDIOBJ> given;
    std::set<HGDIOBJ> handedBack;
    HGDIOBJ lastGiven = nullptr;
};

LRESULT CALLBACK watchImages(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* traffic = reinterpret_cast<ImageTraffic*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const LRESULT result = CallWindowProcW(traffic->original, hwnd, message, wParam, lParam);
    if (message == STM_SETIMAGE) {
        traffic->lastGiven = reinterpret_cast<HGDIOBJ>(lParam);
        if (lParam != 0) {
            traffic->given.insert(reinterpret_cast<HGDIOBJ>(lParam));
        }
        if (result != 0) {
            traffic->handedBack.insert(reinterpret_cast<HGDIOBJ>(result));
        }
    }
    return result;
}

void watch(HWND control, ImageTraffic& traffic) {
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&traffic));
    traffic.original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watchImages)));
}

HGDIOBJ shownBy(HWND control) {
    return reinterpret_cast<HGDIOBJ>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
}

TEST(Thumbnail, KeepsNoBitmapAliveThatIsNotShown) {
    const fs::path folder = fs::temp_directory_path() / "qm74-thumbnail";
    fs::create_directories(folder);
    fs::current_path(folder);
    FormState state;
    RecordingPort port;
    ScriptedPump pump(state);
    TForm1 form(state, port, pump, FormContext{folder, [] {}});
    // The picture window: the program's other window, never shown.
    const HWND pictureWindow = FindWindowW(L"QM74Picture", nullptr);
    ASSERT_NE(pictureWindow, nullptr);
    const HWND shownImage = form.control("Image1");
    const HWND pictureImage = GetDlgItem(pictureWindow, controlId("Image1"));
    ASSERT_NE(pictureImage, nullptr);
    ImageTraffic onScreen;
    ImageTraffic inPicture;
    watch(shownImage, onScreen);
    watch(pictureImage, inPicture);

    for (int i = 0; i < kPictures; ++i) {
        form.SaveScreenImage();
        if (i == kPictures / 2) {
            // Moved to a display of another scale: the thumbnail shown anew at that scale.
            RECT suggested{20, 20, 1340, 930};
            SendMessageW(form.handle(), WM_DPICHANGED, MAKEWPARAM(kNewDpi, kNewDpi),
                         reinterpret_cast<LPARAM>(&suggested));
        }
    }

    for (const ImageTraffic* traffic : {&onScreen, &inPicture}) {
        EXPECT_GE(traffic->given.size(), static_cast<std::size_t>(kPictures));
        std::size_t copies = 0;
        for (HGDIOBJ back : traffic->handedBack) {
            copies += traffic->given.count(back) == 0 ? 1 : 0;
        }
        EXPECT_GT(copies, 0u) << "the controls keep copies of their own, as the system's look's do";
    }
    // What may live: each control's image now, and the bitmap the window gave it last.
    const std::set<HGDIOBJ> current = {shownBy(shownImage), shownBy(pictureImage),
                                       onScreen.lastGiven, inPicture.lastGiven};
    int alive = 0;
    for (const ImageTraffic* traffic : {&onScreen, &inPicture}) {
        for (const std::set<HGDIOBJ>* handles : {&traffic->given, &traffic->handedBack}) {
            for (HGDIOBJ handle : *handles) {
                if (GetObjectType(handle) != 0 && current.count(handle) == 0) {
                    ++alive;
                }
            }
        }
    }
    EXPECT_EQ(alive, 0) << "bitmaps alive that no control shows";
}

}  // namespace
