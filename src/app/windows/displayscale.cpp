/*
 * Converts between layout coordinates and display pixels, and reaches user32's per-resolution
 * calls by name at run time. toDisplay holds the one rounding rule, and toLayout corrects its
 * estimate against it, so the two agree. The other functions keep each pointer they look up in a
 * static, and a null one selects the older call or no action.
 */
#include "displayscale.h"

namespace {

// DPI_AWARENESS_CONTEXT_UNAWARE, spelled out for headers that predate it.
const auto kUnawareContext = reinterpret_cast<void*>(static_cast<INT_PTR>(-1));

template <typename Function>
Function user32Function(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
               : nullptr;
}

}  // namespace

int LayoutScale::toDisplay(int layout) const {
    return MulDiv(layout, static_cast<int>(dpi), static_cast<int>(kLayoutDpi));
}

int LayoutScale::toLayout(int display) const {
    // toDisplay rounds; the estimate is off by at most one either way.
    int layout = MulDiv(display, static_cast<int>(kLayoutDpi), static_cast<int>(dpi));
    // At 120 dpi layout 1 begins at pixel 1 and layout 2 at pixel 3. For pixel 2 the estimate is
    // 1.6, rounded to 2; this loop steps back to 1, whose block is pixels 1 and 2.
    while (toDisplay(layout) > display) {
        --layout;
    }
    while (toDisplay(layout + 1) <= display) {
        ++layout;
    }
    return layout;
}

unsigned windowDpi(HWND hwnd) {
    using GetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = user32Function<GetDpiForWindow>("GetDpiForWindow");
    if (getDpiForWindow != nullptr && hwnd != nullptr) {
        // Zero means the handle was not valid; the screen's resolution then stands in.
        if (const UINT dpi = getDpiForWindow(hwnd); dpi != 0) {
            return dpi;
        }
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : kLayoutDpi;
}

void adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, unsigned dpi) {
    using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = user32Function<AdjustForDpi>("AdjustWindowRectExForDpi");
    // A call that is there but fails also ends in the plain adjustment. FALSE: the window has no
    // menu bar.
    if (adjustForDpi == nullptr || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    }
}

int systemMetric(int index, unsigned dpi) {
    using MetricForDpi = int(WINAPI*)(int, UINT);
    static const auto metricForDpi = user32Function<MetricForDpi>("GetSystemMetricsForDpi");
    return metricForDpi != nullptr ? metricForDpi(index, dpi) : GetSystemMetrics(index);
}

LayoutDpiScope::LayoutDpiScope() {
    using SetContext = void*(WINAPI*)(void*);
    static const auto setContext = user32Function<SetContext>("SetThreadDpiAwarenessContext");
    if (setContext != nullptr) {
        // Null when the switch failed, and the destructor then restores nothing. The context
        // belongs to the thread, so a scope must end on the thread that began it.
        m_previous = setContext(kUnawareContext);
    }
}

LayoutDpiScope::~LayoutDpiScope() {
    using SetContext = void*(WINAPI*)(void*);
    static const auto setContext = user32Function<SetContext>("SetThreadDpiAwarenessContext");
    if (setContext != nullptr && m_previous != nullptr) {
        setContext(m_previous);
    }
}
