/*
 * Calls the console handler directly instead of sending real console events. The handler is static
 * and acts on the ConsoleStop object that exists at the time, so each test controls its answer by
 * creating one or not.
 */
#include "consolestop.h"

#include <gtest/gtest.h>

namespace {

constexpr DWORD kDeadlineMs = 10'000;

// A zero timeout polls the event's state without waiting.
bool signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

TEST(ConsoleStop, FirstCtrlCAsksTheRunToStopTheSecondIsTheSystemsToEnd) {
    for (const DWORD first : {DWORD(CTRL_C_EVENT), DWORD(CTRL_BREAK_EVENT)}) {
        // A new object for each round makes the next event count as a first one again.
        ConsoleStop stop;
        ASSERT_NE(stop.event(), nullptr);
        EXPECT_FALSE(signalled(stop.event()));
        EXPECT_TRUE(ConsoleStop::onConsoleEvent(first));
        EXPECT_TRUE(signalled(stop.event()));
        // Not taken: the system's default handler ends the process at once.
        EXPECT_FALSE(ConsoleStop::onConsoleEvent(CTRL_C_EVENT));
    }
}

// Needs a thread of its own, since the handler blocks until released() is called.
DWORD WINAPI closeTheConsole(void* result) {
    *static_cast<BOOL*>(result) = ConsoleStop::onConsoleEvent(CTRL_CLOSE_EVENT);
    return 0;
}

// The process ends when the handler returns: not before the port and the file are free.
TEST(ConsoleStop, AClosingConsoleWaitsUntilThePortAndFileAreReleased) {
    ConsoleStop stop;
    BOOL result = FALSE;
    const HANDLE handler = CreateThread(nullptr, 0, closeTheConsole, &result, 0, nullptr);
    ASSERT_NE(handler, nullptr);
    ASSERT_EQ(WaitForSingleObject(stop.event(), kDeadlineMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(handler, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    stop.released();
    EXPECT_EQ(WaitForSingleObject(handler, kDeadlineMs), WAIT_OBJECT_0);
    // Read only after the thread has ended, so the handler's answer has been stored.
    EXPECT_TRUE(result);
    CloseHandle(handler);
}

TEST(ConsoleStop, WithoutAnObjectNothingIsTaken) {
    EXPECT_FALSE(ConsoleStop::onConsoleEvent(CTRL_C_EVENT));
}

}  // namespace
