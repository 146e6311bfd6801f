#include "pollpump.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace {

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
