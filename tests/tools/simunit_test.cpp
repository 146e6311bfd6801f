#include "simunit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

#include "childprocess.h"
#include "madeupsystem.h"
#include "pseudoterminal.h"
#include "termiosport.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

class SimUnitTest : public ::testing::Test {
  protected:
    void TearDown() override {
        m_port.close();
        if (m_unit) {
            m_unit->stop();
        }
    }

    SimOptions options() const {
        SimOptions o;
        o.folder = m_folder.path();
        o.names = {"COM2"};
        o.lineRate = false;
        return o;
    }

    void startUnit(const SimOptions& o) {
        m_unit = std::make_unique<SimUnit>(o);
        m_unit->start();
        ASSERT_TRUE(m_port.open("COM2"));
    }

    void request(std::uint8_t byte) { m_port.write(&byte, 1); }

    // Everything queued once at least `count` bytes have come.
    Bytes receive(std::size_t count) {
        if (!eventually([&] { return m_port.queuedCount().value_or(0) >= count; })) {
            return {};
        }
        Bytes bytes(*m_port.queuedCount());
        bytes.resize(m_port.read(bytes.data(), bytes.size()));
        return bytes;
    }

    TempFolder m_folder;
    MadeUpSystem m_system;
    TermiosPort m_port{m_folder.path(), m_system.roots()};
    std::unique_ptr<SimUnit> m_unit;
};

struct ReplyCase {
    const char* label;
    unsigned lead;
    unsigned trail;
    bool shortReply;
    bool lineRate;
    std::size_t size;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.label; }

class SimReplyTest : public SimUnitTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SimReplyTest, AnswersEachRequestWithOneWholeReply) {
    const auto& c = GetParam();
    SimOptions o = options();
    o.lead = c.lead;
    o.trail = c.trail;
    o.shortReply = c.shortReply;
    o.lineRate = c.lineRate;
    startUnit(o);

    // The second reply, read whole, shows that nothing followed the first.
    for (std::uint32_t i = 0; i < 2; ++i) {
        request(static_cast<std::uint8_t>(10 + i));
        const Bytes expected = SimUnit::reply(o, i);
        ASSERT_EQ(expected.size(), c.size);
        EXPECT_EQ(receive(c.size), expected) << "reply " << i;
    }
    const auto log = m_unit->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].byte, 10);
    EXPECT_EQ(log[1].byte, 11);
    EXPECT_LE(log[0].time, log[1].time);
}

INSTANTIATE_TEST_SUITE_P(Options, SimReplyTest,
                         ::testing::Values(ReplyCase{"Default", 0, 1, false, false, 7},
                                           ReplyCase{"AtLineRate", 0, 1, false, true, 7},
                                           ReplyCase{"LeadAndTrail", 3, 2, false, false, 11},
                                           ReplyCase{"Short", 0, 1, true, false, 6}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SimUnitFrames, ReplyFramesStayInsideThePlotAndMove) {
    std::set<int> levels;
    int ch1Low = 65535, ch1High = 0, ch2Low = 65535, ch2High = 0;
    for (std::uint32_t i = 0; i < 600; ++i) {
        const auto f = SimUnit::frame(i);
        ASSERT_EQ(f[0], 0x55);
        const int ch1 = f[1] * 256 + f[2];
        const int ch2 = f[3] * 256 + f[4];
        ch1Low = std::min(ch1Low, ch1);
        ch1High = std::max(ch1High, ch1);
        ch2Low = std::min(ch2Low, ch2);
        ch2High = std::max(ch2High, ch2);
        levels.insert(f[5]);
    }
    EXPECT_LE(ch1High, 600);
    EXPECT_LE(ch2High, 600);
    EXPECT_GE(ch1High - ch1Low, 500);
    EXPECT_GE(ch2High - ch2Low, 500);
    EXPECT_EQ(levels.size(), 16u);
    EXPECT_EQ(*levels.rbegin(), 15);
    // Filler bytes must never pass for a sync byte.
    EXPECT_NE(SimUnit::kLeadByte, 0x55);
    EXPECT_NE(SimUnit::kTrailByte, 0x55);
}

TEST_F(SimUnitTest, SilentUnitLogsRequestsButNeverAnswers) {
    std::ostringstream log;
    SimOptions o = options();
    o.silent = true;
    o.log = &log;
    startUnit(o);
    request(1);
    request(0xFF);
    ASSERT_TRUE(m_unit->waitForRequests(2, 2s));
    EXPECT_FALSE(eventually([&] { return m_port.queuedCount().value_or(0) > 0; }, 300ms));
    m_unit->stop();
    EXPECT_NE(log.str().find("request 1 (0x01)"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("request 255 (0xff)"), std::string::npos) << log.str();
}

TEST_F(SimUnitTest, NoiseFloodsTheLine) {
    SimOptions o = options();
    o.noise = true;
    startUnit(o);
    request(1);
    EXPECT_TRUE(m_unit->waitForRequests(1, 2s));
    EXPECT_TRUE(eventually([&] { return m_port.queuedCount().value_or(0) > 3000; }));
}

TEST_F(SimUnitTest, KeepsAnsweringAcrossACloseAndReopenOfThePort) {
    const SimOptions o = options();
    startUnit(o);
    request(1);
    EXPECT_EQ(receive(7), SimUnit::reply(o, 0));
    m_port.close();
    ASSERT_TRUE(m_port.open("COM2"));
    request(2);
    EXPECT_EQ(receive(7), SimUnit::reply(o, 1));
}

TEST_F(SimUnitTest, GoesAwayAndComesBackUnderTheSameName) {
    SimOptions o = options();
    o.vanishAfter = 1;
    o.returnAfter = 100ms;
    startUnit(o);
    request(1);
    EXPECT_EQ(receive(7), SimUnit::reply(o, 0));

    request(2);
    ASSERT_TRUE(eventually([&] { return !m_port.queuedCount() && m_port.hasGone(); }));
    ASSERT_TRUE(m_unit->waitForPresence(true, 3s));
    ASSERT_TRUE(eventually([&] { return m_port.reopen(); }));
    request(3);
    EXPECT_EQ(receive(7), SimUnit::reply(o, 2));
    EXPECT_EQ(m_unit->requestCount(), 3u);
}

TEST_F(SimUnitTest, ReplacesAStaleLinkAndRemovesItsLinksAtStop) {
    const fs::path link = m_folder.path() / "COM2";
    fs::create_symlink("/dev/pts/9999", link);
    startUnit(options());
    EXPECT_EQ(fs::read_symlink(link).string(), m_unit->slavePath());
    m_port.close();
    m_unit->stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(SimUnitTest, KeepsTheNewestRequestsOnlyAndCountsThemAll) {
    SimOptions o = options();
    o.keptRequests = 5;
    startUnit(o);
    for (std::uint8_t byte = 1; byte <= 8; ++byte) {
        request(byte);
        ASSERT_TRUE(m_unit->waitForRequests(byte, 2s));
    }
    EXPECT_EQ(m_unit->requestCount(), 8u);
    std::vector<std::uint8_t> kept;
    for (const RequestRecord& record : m_unit->requests()) {
        kept.push_back(record.byte);
    }
    EXPECT_EQ(kept, (Bytes{4, 5, 6, 7, 8}));
}

// A link it cannot make when it goes away (the user put a file of their own there) ends
// the unit: its other links are removed, the file is left, and it says why.
TEST_F(SimUnitTest, AnErrorWhileLinkingEndsItWithItsLinksRemoved) {
    SimOptions o = options();
    o.names = {"COM2", "COM3"};
    o.vanishAfter = 1;
    bool told = false;
    o.onFailure = [&told] { told = true; };
    startUnit(o);
    fs::remove(m_folder.path() / "COM3");
    std::ofstream(m_folder.path() / "COM3") << "mine";
    request(1);
    request(2);
    ASSERT_TRUE(eventually([&] { return !m_unit->failure().empty(); }));
    EXPECT_NE(m_unit->failure().find("COM3"), std::string::npos) << m_unit->failure();
    EXPECT_TRUE(told);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_folder.path() / "COM2")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_folder.path() / "COM3")));
    EXPECT_TRUE(m_unit->slavePath().empty());
}

// Killed with SIGKILL, the unit cleans nothing up itself; its links still go with it, so
// that none leads the window into the next terminal that gets its number.
TEST(SimUnitProgram, ItsLinksGoWithItWhenItIsKilled) {
    TempFolder folder;
    const fs::path link = folder.path() / "COM2";
    ChildProcess sim({QM74_SIM, "--dir", folder.path().string(), "--port", "COM2", "--fast"}, {},
                     folder.path() / "sim.txt");
    ASSERT_TRUE(eventually([&] { return fs::is_symlink(link); }, 10s));
    const std::string target = fs::read_symlink(link).string();
    EXPECT_EQ(target.rfind("/dev/pts/", 0), 0u) << target;
    ASSERT_TRUE(sim.signal(SIGKILL, 10s).has_value());
    EXPECT_TRUE(eventually([&] { return !fs::exists(fs::symlink_status(link)); }, 5s))
        << "still " << link << " -> " << target;
}

// A terminal's number is soon given again: a link made by someone else to a terminal of
// that number (here, while the unit still runs) is not the unit's, and stays.
TEST(SimUnitProgram, OnlyTheLinksItMadeGoWithIt) {
    TempFolder folder;
    const fs::path ours = folder.path() / "COM1";
    const fs::path theirs = folder.path() / "COM2";
    ChildProcess sim({QM74_SIM, "--dir", folder.path().string(), "--port", "COM1", "--port",
                      "COM2", "--fast"},
                     {}, folder.path() / "sim.txt");
    ASSERT_TRUE(eventually([&] { return fs::is_symlink(theirs); }, 10s));
    const fs::path target = fs::read_symlink(theirs);
    const fs::path made = folder.path() / ".COM2.made";
    fs::create_symlink(target, made);
    fs::rename(made, theirs);
    ASSERT_TRUE(sim.signal(SIGKILL, 10s).has_value());
    EXPECT_TRUE(eventually([&] { return !fs::exists(fs::symlink_status(ours)); }, 5s));
    EXPECT_EQ(fs::read_symlink(theirs), target);
}

TEST_F(SimUnitTest, NeverReplacesALinkToAnotherDevice) {
    const fs::path link = m_folder.path() / "COM2";
    fs::create_symlink("/dev/null", link);
    SimUnit unit(options());
    EXPECT_THROW(unit.start(), std::runtime_error);
    EXPECT_EQ(fs::read_symlink(link), fs::path("/dev/null"));
}

// A program killed with SIGKILL cannot take back its mark for exclusive use; the unit
// clears it once nobody has the port open, and an ordinary user's program opens it again.
TEST(SimUnitPort, ClearsTheExclusiveMarkOfAKilledProgram) {
    TempFolder folder;
    SimOptions o;
    o.folder = folder.path();
    o.names = {"COM2"};
    SimUnit unit(o);
    unit.start();
    const std::string device = unit.slavePath();
    const fs::path said = folder.path() / "open.txt";

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only calls that are safe after fork() in a process with threads.
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
        const char ok = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 ? 1 : 0;
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, 1);
    EXPECT_NE(openAsOrdinaryUser(device, said, 10s), 0)
        << "the mark holds while the port is in use";

    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    EXPECT_TRUE(eventually([&] { return openAsOrdinaryUser(device, said, 10s) == 0; }, 5s));
    unit.stop();
}

// The same after the unit went away while a program had it open and came back: the
// program opens the returned device, marks it and is killed; the mark is cleared again.
TEST(SimUnitPort, ClearsTheMarkOfAProgramKilledAfterTheUnitCameBack) {
    TempFolder folder;
    SimOptions o;
    o.folder = folder.path();
    o.names = {"COM2"};
    o.lineRate = false;
    o.vanishAfter = 1;
    o.returnAfter = 200ms;
    SimUnit unit(o);
    unit.start();
    const std::string link = (folder.path() / "COM2").string();
    const fs::path said = folder.path() / "open.txt";

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only calls that are safe after fork() in a process with threads: open the port,
        // mark it, send two requests (the second sends the unit away), wait for the hang-up,
        // then open what the link leads to once it is back, and mark that. The unit's own
        // descriptors, copied by fork(), are closed first: they would keep its terminal up.
        ::close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(ready[1]) + 1, ~0U, 0);
        int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
        const std::uint8_t requests[] = {1, 2};
        if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0 || ::write(fd, requests, 2) != 2) {
            ::_exit(1);
        }
        pollfd hangUp{fd, 0, 0};
        while (::poll(&hangUp, 1, -1) >= 0 && !(hangUp.revents & POLLHUP)) {
        }
        ::close(fd);
        const timespec pause{0, 20'000'000};
        while ((fd = ::open(link.c_str(), O_RDWR | O_NOCTTY)) < 0) {
            ::nanosleep(&pause, nullptr);
        }
        const char ok = ::ioctl(fd, TIOCEXCL) == 0 ? 1 : 0;
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    pollfd holderReady{ready[0], POLLIN, 0};
    char ok = 0;
    const bool answered = ::poll(&holderReady, 1, 10'000) == 1 && ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    const std::string device = unit.slavePath();
    if (answered && ok == 1) {
        EXPECT_NE(openAsOrdinaryUser(device, said, 10s), 0)
            << "the mark holds while the port is in use";
    }
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    ASSERT_TRUE(answered) << "the unit did not come back, or its port could not be marked";
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(unit.requestCount(), 2u);
    EXPECT_TRUE(eventually([&] { return openAsOrdinaryUser(device, said, 10s) == 0; }, 5s));
    unit.stop();
}

}  // namespace
