/*
 * Callers on any thread append to a queue under a mutex, and a posted window message wakes the
 * owning thread, which takes the whole queue and runs it in order. The object must be destroyed on
 * the thread that made it, as DestroyWindow works only there; calls still waiting then are
 * dropped.
 */
#include "threadcalls.h"

#include <stdexcept>
#include <utility>

namespace {
constexpr UINT kRunCalls = WM_APP + 1;
constexpr const wchar_t* kClassName = L"qm74ThreadCalls";
}  // namespace

WindowThreadCalls::WindowThreadCalls() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    // For a second object this fails because the class exists already, and the window is created
    // from it all the same.
    RegisterClassW(&windowClass);
    m_window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    if (m_window == nullptr) {
        throw std::runtime_error("cannot create the window that takes the broker's messages");
    }
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowThreadCalls::~WindowThreadCalls() { DestroyWindow(m_window); }

void WindowThreadCalls::post(std::function<void()> call) {
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = m_waiting.empty();
        m_waiting.push_back(std::move(call));
    }
    // One message serves a whole batch: three posts before the thread wakes give one message and
    // three calls.
    if (first) {
        PostMessageW(m_window, kRunCalls, 0, 0);
    }
}

void WindowThreadCalls::runWaiting() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(m_mutex);
        // The calls run outside the lock, so one of them may post again without a deadlock; it
        // finds the queue empty and sends a new message.
        calls.swap(m_waiting);
    }
    for (const auto& call : calls) {
        call();
    }
}

LRESULT CALLBACK WindowThreadCalls::windowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == kRunCalls) {
        if (auto* self =
                reinterpret_cast<WindowThreadCalls*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            self->runWaiting();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
