// A picture on the clipboard, as COPY and the automatic save put it there.
#include <cstring>
#include <vector>

#include "bmpfile.h"
#include "tform1.h"

namespace {

constexpr int kClipboardTries = 5;
constexpr DWORD kClipboardRetryMs = 10;
// The bytes of a BMP file before its information header: a CF_DIB is the rest.
constexpr std::size_t kBmpFileHeaderSize = 14;

}  // namespace

void TForm1::putOnClipboard(const PixelImage& picture) {
    // A CF_DIB is a BMP file without its file header.
    const std::vector<std::uint8_t> bmp = encodeBmp(picture);
    const std::size_t size = bmp.size() - kBmpFileHeaderSize;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr) {
        return;
    }
    std::memcpy(GlobalLock(memory), bmp.data() + kBmpFileHeaderSize, size);
    GlobalUnlock(memory);
    // Another program may hold the clipboard for a moment.
    bool open = false;
    for (int i = 0; i < kClipboardTries && !open; ++i) {
        open = OpenClipboard(m_hwnd) != FALSE;
        if (!open) {
            Sleep(kClipboardRetryMs);
        }
    }
    if (!open) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    if (SetClipboardData(CF_DIB, memory) == nullptr) {
        GlobalFree(memory);
    }
    CloseClipboard();
}
