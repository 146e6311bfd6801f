// The log mode's tick against the real clock. The bounds are loose: a loaded machine only
// makes a wait longer, and a slip in counting ticks halves or doubles it.
#include "pollpump.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <thread>

#include "wait.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kTick = 100ms;

struct Countdowns {
    std::int16_t reply = 0;
    std::int16_t pace = 0;
};

struct WaitCase {
    const char* label;
    std::int16_t ticks;
    bool onReplyCountdown;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.label; }

class PollPumpWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(PollPumpWait, LastsAboutTheTicksItCounts) {
    const WaitCase& c = GetParam();
    Countdowns countdowns;
    PollPump pump(countdowns.reply, countdowns.pace, -1, -1, [] {});
    ASSERT_TRUE(pump.ready());

    const auto start = Clock::now();
    WaitTicks(c.onReplyCountdown ? countdowns.reply : countdowns.pace, c.ticks, pump);
    const auto took = Clock::now() - start;

    // Started between two ticks, a wait of n ticks ends after n - 1 to n tick periods.
    EXPECT_GE(took, (c.ticks - 1) * kTick);
    EXPECT_LT(took, c.ticks * kTick + 1s);
}

INSTANTIATE_TEST_SUITE_P(Countdowns, PollPumpWait,
                         ::testing::Values(WaitCase{"ReplyFiveTicks", 5, true},
                                           WaitCase{"PaceTwelveTicks", 12, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PollPump, TicksThatFellDueWhileBusyAreEachCountedOnce) {
    Countdowns countdowns{50, 40};
    const auto before = Clock::now();
    PollPump pump(countdowns.reply, countdowns.pace, -1, -1, [] {});
    const auto created = Clock::now();
    ASSERT_TRUE(pump.ready());

    // Busy elsewhere for three and a half tick periods, then one look at the messages.
    std::this_thread::sleep_for(3 * kTick + kTick / 2);
    const auto lookFrom = Clock::now();
    pump.ProcessMessages();
    const auto lookTo = Clock::now();

    // The timer started between `before` and `created`; the expirations read lie between
    // these two counts, which differ by one only when a tick fell due right at the edges.
    const auto fewest = static_cast<int>((lookFrom - created) / kTick);
    const auto most = static_cast<int>((lookTo - before) / kTick);
    ASSERT_GE(fewest, 3);
    const int counted = 50 - countdowns.reply;
    EXPECT_GE(counted, fewest);
    EXPECT_LE(counted, most);
    EXPECT_EQ(40 - countdowns.pace, counted) << "both countdowns fall with every tick";
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

// A wait that cannot be made ends the run with a reason, once, and every later wait
// returns at once instead of hanging or spinning on the failure.
TEST(PollPump, AFailedWaitStopsTheRunWithItsReason) {
    std::int16_t reply = 50;
    std::int16_t pace = 9;
    Pipe stop;
    int stops = 0;
    PollPump pump(reply, pace, stop.fds[0], -1, [&] { ++stops; });
    ASSERT_TRUE(pump.ready());

    // poll() refuses more descriptors than the process may have open.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit few = saved;
    few.rlim_cur = 2;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    pump.WaitMessage();
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(stops, 1);
    EXPECT_NE(pump.failure().find("poll"), std::string::npos) << pump.failure();
    pump.WaitMessage();  // would block for ever if it still waited
    EXPECT_EQ(stops, 1);
}

// `qm74 --log COM1 | head`: the reader going away ends the run in the wait, before the
// next row would meet EPIPE.
TEST(PollPump, AnOutputWhoseReaderHasGoneStopsTheRun) {
    std::int16_t reply = 50;
    std::int16_t pace = 600;
    Pipe stop;
    Pipe output;
    ::close(output.fds[0]);
    output.fds[0] = -1;
    int stops = 0;
    PollPump pump(reply, pace, stop.fds[0], output.fds[1], [&] { ++stops; });
    pump.WaitMessage();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(pump.outputGone());
    EXPECT_TRUE(pump.failure().empty());
}

}  // namespace
