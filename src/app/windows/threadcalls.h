#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <functional>
#include <mutex>
#include <vector>

// Calls handed from any thread to the thread that made this object, run there by its message
// loop, a modal one (a message box) included: a message-only window of its own takes them.
class WindowThreadCalls {
  public:
    WindowThreadCalls();
    ~WindowThreadCalls();
    WindowThreadCalls(const WindowThreadCalls&) = delete;
    WindowThreadCalls& operator=(const WindowThreadCalls&) = delete;

    void post(std::function<void()> call);

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void runWaiting();

    HWND m_window = nullptr;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_waiting;
};
