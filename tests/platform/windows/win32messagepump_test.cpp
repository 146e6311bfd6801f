#include "win32messagepump.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

namespace {

constexpr UINT kPing = WM_APP + 1;

class PumpTest : public testing::Test {
  protected:
    PumpTest() {
        // The thread's message queue exists from its first look at it.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }

    void TearDown() override {
        if (m_event != nullptr) {
            CloseHandle(m_event);
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    HANDLE event() {
        m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return m_event;
    }

    Win32MessagePump m_pump;
    HANDLE m_event = nullptr;
};

// Thread and window procedures are the system's calling convention (stdcall in 32-bit
// Windows), which a lambda's function pointer is not.
DWORD WINAPI signalLater(void* handle) {
    Sleep(50);
    SetEvent(static_cast<HANDLE>(handle));
    return 0;
}

DWORD WINAPI pingLater(void* target) {
    Sleep(50);
    PostThreadMessageW(*static_cast<DWORD*>(target), kPing, 0, 0);
    return 0;
}

std::vector<WPARAM> dispatched;

LRESULT CALLBACK recordPings(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPing) {
        dispatched.push_back(wParam);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool queueHas(UINT type) {
    MSG message;
    return PeekMessageW(&message, nullptr, type, type, PM_NOREMOVE) != 0;
}

TEST_F(PumpTest, ProcessMessagesEmptiesTheQueueWithoutBlocking) {
    PostThreadMessageW(GetCurrentThreadId(), kPing, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), kPing, 0, 0);
    m_pump.ProcessMessages();
    EXPECT_FALSE(queueHas(kPing));
    m_pump.ProcessMessages();  // nothing queued: returns at once
}

TEST_F(PumpTest, WaitMessageReturnsForAMessageAlreadyQueued) {
    PostThreadMessageW(GetCurrentThreadId(), kPing, 0, 0);
    m_pump.WaitMessage(event());
    EXPECT_FALSE(queueHas(kPing));
}

TEST_F(PumpTest, WaitMessageReturnsWhenTheWakeIsSignalledFromAnotherThread) {
    HANDLE wake = event();
    HANDLE thread = CreateThread(nullptr, 0, signalLater, wake, 0, nullptr);
    m_pump.WaitMessage(wake);
    EXPECT_EQ(WaitForSingleObject(wake, 0), WAIT_OBJECT_0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

TEST_F(PumpTest, WaitMessageSleepsUntilAMessageComesFromAnotherThread) {
    DWORD target = GetCurrentThreadId();
    HANDLE thread = CreateThread(nullptr, 0, pingLater, &target, 0, nullptr);
    m_pump.WaitMessage();
    EXPECT_FALSE(queueHas(kPing));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// The outer message loop must still see the end of the program asked for inside a wait.
TEST_F(PumpTest, QuitSeenInsideAWaitIsPostedAgain) {
    PostQuitMessage(3);
    m_pump.WaitMessage();
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 3u);
}

// The filter sees each message before its window does, in every way of handling them, and a
// message it has handled itself never reaches the window.
TEST(PumpFilterTest, MessagesTheFilterHandlesAreNotDispatched) {
    dispatched.clear();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = recordPings;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PumpFilterTest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"PumpFilterTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    std::vector<WPARAM> filtered;
    Win32MessagePump pump([&filtered](MSG& message) {
        if (message.message != kPing) {
            return false;
        }
        filtered.push_back(message.wParam);
        return message.wParam % 2 == 1;  // the odd ones it handles itself
    });

    PostMessageW(window, kPing, 1, 0);
    PostMessageW(window, kPing, 2, 0);
    pump.ProcessMessages();
    PostMessageW(window, kPing, 3, 0);
    PostMessageW(window, kPing, 4, 0);
    pump.WaitMessage();
    MSG message{};
    message.hwnd = window;
    message.message = kPing;
    message.wParam = 5;
    pump.handle(message);
    message.wParam = 6;
    pump.handle(message);

    EXPECT_EQ(filtered, (std::vector<WPARAM>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dispatched, (std::vector<WPARAM>{2, 4, 6}));
    DestroyWindow(window);
}

}  // namespace
