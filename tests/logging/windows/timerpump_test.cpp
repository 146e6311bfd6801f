#include "timerpump.h"

#include <gtest/gtest.h>

#include "wait.h"

namespace {

// A pump with its own stop event, counting how often it asked the run to stop.
struct Rig {
    std::int16_t replyTicks = 0;
    std::int16_t paceTicks = 0;
    HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int stops = 0;
    TimerPump pump{replyTicks, paceTicks, stopEvent, [this] {
                       ++stops;
                       replyTicks = 0;
                       paceTicks = 0;
                   }};
    ~Rig() {
        CloseHandle(stopEvent);
        CloseHandle(wake);
    }
};

TEST(TimerPump, TheTickCountsBothCountdownsDown) {
    Rig rig;
    ASSERT_EQ(rig.pump.failure(), "");
    rig.paceTicks = 50;
    WaitTicks(rig.replyTicks, 3, rig.pump);
    EXPECT_EQ(rig.replyTicks, 0);
    EXPECT_LE(rig.paceTicks, 47);
    EXPECT_EQ(rig.stops, 0);
}

// The timer signals once for all the periods it ran while nobody waited; each one counts.
TEST(TimerPump, TicksMissedWhileNotWaitingAreCounted) {
    Rig rig;
    rig.paceTicks = 100;
    Sleep(550);
    rig.pump.WaitMessage();
    EXPECT_LE(rig.paceTicks, 95);
}

TEST(TimerPump, TheWakeEndsAWaitWithoutStopping) {
    Rig rig;
    SetEvent(rig.wake);
    rig.replyTicks = 600;
    rig.pump.WaitMessage(rig.wake);
    EXPECT_EQ(rig.stops, 0);
    EXPECT_GE(rig.replyTicks, 599);
}

// A stop ends the wait it came in, once; the event, left signalled, is not watched again,
// so that the next waits sleep on the tick instead of returning at once.
TEST(TimerPump, TheStopEventEndsTheWaitOnce) {
    Rig rig;
    rig.paceTicks = 600;
    SetEvent(rig.stopEvent);
    rig.pump.WaitMessage();
    EXPECT_EQ(rig.stops, 1);
    EXPECT_EQ(rig.paceTicks, 0);
    WaitTicks(rig.paceTicks, 2, rig.pump);
    EXPECT_EQ(rig.stops, 1);
}

}  // namespace
