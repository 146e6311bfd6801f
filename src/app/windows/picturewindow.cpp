#include "picturewindow.h"

#include <algorithm>
#include <stdexcept>

#include "controlids.h"
#include "formcore.h"
#include "formlayout.h"

namespace {

constexpr wchar_t kClassName[] = L"QM74Picture";
constexpr std::uint32_t kOpaque = 0xFF000000u;

// Where a window lies in the picture window's client area.
RECT placeIn(HWND parent, HWND control) {
    RECT box;
    GetWindowRect(control, &box);
    // The rectangle is converted as two points, its top left and bottom right corners.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

// A 32-bit bitmap, rows from the top, selected into a memory device context of its own.
struct MemoryBitmap {
    MemoryBitmap(int width, int height) : bitmap(topDownBitmap(width, height, &bits)) {
        if (bitmap == nullptr) {
            throw std::runtime_error("no memory for a picture of the window");
        }
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~MemoryBitmap() {
        // The device context's first bitmap goes back in before the deletions, because a bitmap
        // still selected into a context cannot be deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    MemoryBitmap(const MemoryBitmap&) = delete;
    MemoryBitmap& operator=(const MemoryBitmap&) = delete;

    // Declared before `bitmap`, whose initializer writes the address of the pixels here; declared
    // after it, this null would overwrite that address.
    void* bits = nullptr;
    HBITMAP bitmap;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

// A vertical scroll bar from its state, as the system draws a plain one.
void paintScrollBar(HDC dc, HWND control, const RECT& bar) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(control, SB_VERT, &info);
    // nMax is itself a valid position, hence the 1: 0 to 99 is a range of 100. With a page of 20
    // the bar is enabled; with a page of 100 or more there is nothing to scroll.
    const int range = info.nMax - info.nMin + 1;
    const bool enabled = info.nPage > 0 && range > static_cast<int>(info.nPage);
    const int height = bar.bottom - bar.top;
    // At most half the height each, so that the two arrows do not overlap in a short bar.
    const int arrow = std::min(GetSystemMetrics(SM_CYVSCROLL), height / 2);
    RECT up{bar.left, bar.top, bar.right, bar.top + arrow};
    RECT down{bar.left, bar.bottom - arrow, bar.right, bar.bottom};
    const UINT state = enabled ? 0 : DFCS_INACTIVE;
    DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | state);
    DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | state);
    const RECT track{bar.left, up.bottom, bar.right, down.top};
    FillRect(dc, &track, GetSysColorBrush(COLOR_SCROLLBAR));
    const int trackHeight = track.bottom - track.top;
    if (enabled && trackHeight > 0) {
        // The thumb takes the page's share of the track, but not less than half the system's thumb
        // height unless the track is shorter. On a track of 200 with range 100 and page 20 it is
        // 40 high; position 40 of the 80 possible puts it at (200 - 40) * 40 / 80 = 80, and
        // position 80 at 160, flush with the end.
        const int thumb = std::max(trackHeight * static_cast<int>(info.nPage) / range,
                                   std::min(trackHeight, GetSystemMetrics(SM_CYVTHUMB) / 2));
        const int room = range - static_cast<int>(info.nPage);
        const int top = room > 0 ? (trackHeight - thumb) * (info.nPos - info.nMin) / room : 0;
        RECT box{bar.left, track.top + top, bar.right, track.top + top + thumb};
        DrawEdge(dc, &box, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    }
}

// Whether a control is to be shown: its own style, not IsWindowVisible, which the hidden
// picture window's controls never are.
bool hasVisibleStyle(HWND control) {
    return (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

}  // namespace

BITMAPINFO topDownInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height means the first row in memory is the top one, the order in which the
    // canvas and the finished image are read.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// The pixels behind `bits` belong to the bitmap and go with it. Null is returned on failure.
HBITMAP topDownBitmap(int width, int height, void** bits) {
    const BITMAPINFO info = topDownInfo(width, height);
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

PictureWindow::PictureWindow(std::function<LRESULT(HDC, HWND)> colors, const FontSource& fonts)
    : m_colors(std::move(colors)) {
    // Made as a window of a 96-dpi display, whatever the display's scale.
    const LayoutDpiScope layoutDpi;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &PictureWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
    m_hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                             FormCore::kClientWidth, FormCore::kClientHeight, nullptr, nullptr,
                             instance, nullptr);
    if (m_hwnd == nullptr) {
        throw std::runtime_error("the picture's window cannot be created");
    }
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_controls = createLayoutControls(m_hwnd);
    placeLayoutControls(m_controls, LayoutScale{}, fonts);
    m_thumbnail.emplace(GetDlgItem(m_hwnd, controlId("Image1")));
}

PictureWindow::~PictureWindow() {
    // Out of its control while the control is there to hand back its copy.
    m_thumbnail->clear();
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hwnd);
}

LRESULT CALLBACK PictureWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto* self = reinterpret_cast<PictureWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        switch (message) {
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORBTN:
                return self->m_colors(reinterpret_cast<HDC>(wParam),
                                      reinterpret_cast<HWND>(lParam));
            case WM_ERASEBKGND:
                // Nonzero reports the background as done; compose() lays the canvas there itself.
                return 1;
            case WM_PRINTCLIENT:
                // A themed control asks for what lies below it.
                self->paintCanvas(reinterpret_cast<HDC>(wParam));
                return 0;
            default:
                break;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void PictureWindow::follow(const std::vector<HWND>& shown) {
    // Its places and sizes are those of a 96-dpi display.
    const LayoutDpiScope layoutDpi;
    const auto layout = formLayout();
    for (std::size_t i = 0; i < layout.size() && i < shown.size() && i < m_controls.size(); ++i) {
        const ControlLayout& c = layout[i];
        HWND own = m_controls[i];
        // Shown or not as the window's control is (the window itself may be minimized).
        const bool shownThere = hasVisibleStyle(shown[i]);
        if (hasVisibleStyle(own) != shownThere) {
            ShowWindow(own, shownThere ? SW_SHOWNA : SW_HIDE);
        }
        if (!shownThere) {
            continue;
        }
        switch (c.kind) {
            case ControlKind::CheckBox:
            case ControlKind::RadioButton:
                SendMessageW(own, BM_SETCHECK, SendMessageW(shown[i], BM_GETCHECK, 0, 0), 0);
                break;
            case ControlKind::Image:
                break;
            default: {
                const std::wstring text = controlText(shown[i]);
                if (text == controlText(own)) {
                    break;
                }
                SetWindowTextW(own, text.c_str());
                if (c.kind == ControlKind::Label) {
                    // A label whose text changes (the status line) is as wide as its text.
                    RECT box = placeIn(m_hwnd, own);
                    SetWindowPos(own, nullptr, 0, 0, controlTextWidth(own, text),
                                 box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
                break;
            }
        }
        if (c.kind == ControlKind::Memo) {
            // The same lines in view.
            const auto first = SendMessageW(shown[i], EM_GETFIRSTVISIBLELINE, 0, 0);
            const auto ownFirst = SendMessageW(own, EM_GETFIRSTVISIBLELINE, 0, 0);
            SendMessageW(own, EM_LINESCROLL, 0, first - ownFirst);
        }
    }
}

void PictureWindow::setThumbnail(HBITMAP bitmap) { m_thumbnail->show(bitmap); }

void PictureWindow::paintCanvas(HDC dc) const {
    if (m_canvas == nullptr) {
        return;
    }
    const BITMAPINFO info = topDownInfo(m_canvas->width, m_canvas->height);
    // Copied pixel for pixel to the context's origin, so a control asking for its background must
    // have shifted that origin to this window's corner.
    SetDIBitsToDevice(
        dc, 0, 0, static_cast<DWORD>(m_canvas->width), static_cast<DWORD>(m_canvas->height), 0, 0,
        0, static_cast<UINT>(m_canvas->height), m_canvas->pixels.data(), &info, DIB_RGB_COLORS);
}

void PictureWindow::paintControl(HDC dc, HWND control) const {
    if (!hasVisibleStyle(control)) {
        return;
    }
    const RECT box = placeIn(m_hwnd, control);
    POINT origin{0, 0};
    ClientToScreen(control, &origin);
    ScreenToClient(m_hwnd, &origin);
    RECT client;
    GetClientRect(control, &client);
    // The frame: nothing of it reaches beyond the control's own box.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    const auto exStyle = GetWindowLongPtrW(control, GWL_EXSTYLE);
    if ((exStyle & WS_EX_CLIENTEDGE) != 0) {
        RECT edge = box;
        DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    }
    if ((GetWindowLongPtrW(control, GWL_STYLE) & WS_VSCROLL) != 0) {
        const int edge = (exStyle & WS_EX_CLIENTEDGE) != 0 ? GetSystemMetrics(SM_CXEDGE) : 0;
        paintScrollBar(
            dc, control,
            RECT{origin.x + client.right, origin.y, box.right - edge, origin.y + client.bottom});
    }
    RestoreDC(dc, saved);
    if (client.right <= 0 || client.bottom <= 0) {
        return;
    }
    // The client area in a bitmap of its own, its origin at the bitmap's, as a control
    // expects of the device context it paints into; what lies below it first, for the
    // controls that leave parts of it unpainted.
    const MemoryBitmap own(client.right, client.bottom);
    BitBlt(own.dc, 0, 0, client.right, client.bottom, dc, origin.x, origin.y, SRCCOPY);
    SendMessageW(control, WM_ERASEBKGND, reinterpret_cast<WPARAM>(own.dc), 0);
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(own.dc), PRF_CLIENT);
    BitBlt(dc, origin.x, origin.y, client.right, client.bottom, own.dc, 0, 0, SRCCOPY);
}

PixelImage PictureWindow::compose(const PixelImage& canvas) {
    // Drawn with the metrics of a 96-dpi display, as the controls were made.
    const LayoutDpiScope layoutDpi;
    const MemoryBitmap picture(canvas.width, canvas.height);
    const HDC memory = picture.dc;
    m_canvas = &canvas;
    paintCanvas(memory);
    // The group boxes below the controls they hold; the status line over the labels its
    // long texts run across.
    const auto layout = formLayout();
    const HWND status = GetDlgItem(m_hwnd, controlId("Label3"));
    // Group boxes in the first pass, the rest in the second; in reverse, a box would be painted
    // over its own controls.
    for (const bool groups : {true, false}) {
        for (std::size_t i = 0; i < layout.size(); ++i) {
            if ((layout[i].kind == ControlKind::GroupBox) == groups && m_controls[i] != status) {
                paintControl(memory, m_controls[i]);
            }
        }
    }
    paintControl(memory, status);
    m_canvas = nullptr;
    // GDI may hold drawing calls back in a batch; they must be finished before the bitmap's memory
    // is read directly.
    GdiFlush();
    PixelImage image(canvas.width, canvas.height, clSilver);
    const auto* pixels = static_cast<const std::uint32_t*>(picture.bits);
    // GDI does not keep a useful top byte in these pixels, so it is set to full: 0x00C0C0C0
    // becomes 0xFFC0C0C0. Rows of 32-bit pixels have no padding, so the whole picture is copied as
    // one run.
    std::transform(pixels, pixels + image.pixels.size(), image.pixels.begin(),
                   [](std::uint32_t p) { return p | kOpaque; });
    return image;
}
