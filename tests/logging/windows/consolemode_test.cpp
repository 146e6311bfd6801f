// The console's input mode during a run of the log.
#include "consolemode.h"

#include <gtest/gtest.h>

#include "consolestop.h"

namespace {

constexpr DWORD kDefaultMode = ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE |
                               ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                               ENABLE_MOUSE_INPUT;

TEST(ConsoleInputMode, QuickEditGoesOffTheExtendedFlagsOnAndTheRestStays) {
    EXPECT_EQ(runInputMode(kDefaultMode), kDefaultMode & ~DWORD(ENABLE_QUICK_EDIT_MODE));
    EXPECT_EQ(runInputMode(ENABLE_QUICK_EDIT_MODE), DWORD(ENABLE_EXTENDED_FLAGS));
    EXPECT_EQ(runInputMode(0), DWORD(ENABLE_EXTENDED_FLAGS));
    EXPECT_EQ(runInputMode(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT),
              DWORD(ENABLE_EXTENDED_FLAGS | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
}

// A second Ctrl+C takes the system's way out at once, which runs no destructor: the mode
// is given back before.
TEST(ConsoleInputMode, TheSecondCtrlCGivesTheConsoleItsModeBack) {
    // Wine gives a program started from a pipe a console without a screen.
    FreeConsole();
    AllocConsole();
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetConsoleMode(input, kDefaultMode));
    const auto mode = [input] {
        DWORD current = 0;
        GetConsoleMode(input, &current);
        return current;
    };
    {
        ConsoleStop stop;
        const ConsoleInputMode running;
        EXPECT_EQ(mode(), runInputMode(kDefaultMode));
        EXPECT_TRUE(ConsoleStop::onConsoleEvent(CTRL_C_EVENT));
        EXPECT_EQ(mode(), runInputMode(kDefaultMode));
        EXPECT_FALSE(ConsoleStop::onConsoleEvent(CTRL_C_EVENT));
        EXPECT_EQ(mode(), kDefaultMode);
        SetConsoleMode(input, runInputMode(kDefaultMode));
    }
    EXPECT_EQ(mode(), kDefaultMode);
    CloseHandle(input);
    FreeConsole();
}

}  // namespace
