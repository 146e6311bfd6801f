#include "qtmessagepump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <thread>

#include "madeupsystem.h"
#include "pseudoterminal.h"
#include "qtapp.h"
#include "termiosport.h"

namespace {

const std::vector<std::uint8_t> kReply{0x55, 1, 2, 3, 4, 5, 0x0A};

// The measurement's waits on a port: woken by each reply, and not kept awake by bytes
// nobody reads. A fallback timer ends a wait that would otherwise never end; the tests
// tell by it which event woke the wait, never by time.
class PortWaits : public ::testing::Test {
  protected:
    void SetUp() override {
        testApp();
        m_pty.linkAs(m_folder.path(), "COM2");
        ASSERT_TRUE(m_port.open("COM2"));
        m_fallback.setSingleShot(true);
        QObject::connect(&m_fallback, &QTimer::timeout, [this] { m_fellBack = true; });
    }

    // The unit answers a little later, from its own thread, while the program waits
    // with nothing else to wake it. Counts the wakes in m_wakes.
    bool waitForReply(PseudoTerminal& terminal) {
        std::thread unit([&terminal] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            terminal.send(kReply);
        });
        m_wakes = 0;
        while (m_port.queuedCount().value_or(0) < kReply.size() && !m_fellBack) {
            m_pump.WaitMessage(m_port.replyWake());
            ++m_wakes;
        }
        unit.join();
        return !m_fellBack;
    }
    bool waitForReply() { return waitForReply(m_pty); }

    TempFolder m_folder;
    PseudoTerminal m_pty;
    MadeUpSystem m_system;
    TermiosPort m_port{m_folder.path(), m_system.roots()};
    QtMessagePump m_pump;
    QTimer m_fallback;
    bool m_fellBack = false;
    int m_wakes = 0;
};

TEST_F(PortWaits, EveryReplyWakesTheWaitOnThePort) {
    m_fallback.start(5000);
    for (int reply = 0; reply < 3; ++reply) {
        SCOPED_TRACE(reply);
        ASSERT_TRUE(waitForReply());
        std::uint8_t buffer[16];
        EXPECT_EQ(m_port.read(buffer, sizeof buffer), kReply.size());
    }
}

TEST_F(PortWaits, APortReopenedOnAnotherDescriptorWakesTheWaitAndTheOldOneNever) {
    m_fallback.start(5000);
    ASSERT_TRUE(waitForReply());
    std::uint8_t buffer[16];
    ASSERT_EQ(m_port.read(buffer, sizeof buffer), kReply.size());

    // The adapter is pulled out and plugged in again, and meanwhile the old descriptor's
    // number has gone to a file that is always readable.
    const int oldFd = m_port.replyWake();
    m_pty.hangUp();
    ASSERT_EQ(m_port.queuedCount(), std::nullopt);
    const int alwaysReadable = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(alwaysReadable, 0);
    ASSERT_EQ(::dup2(alwaysReadable, oldFd), oldFd);
    ::close(alwaysReadable);
    PseudoTerminal back;
    back.linkAs(m_folder.path(), "COM2");
    ASSERT_TRUE(m_port.reopen());
    ASSERT_NE(m_port.replyWake(), oldFd);

    // The reply on the new descriptor wakes the wait, and the old number does not keep
    // it awake: a watch left on it would wake the wait thousands of times.
    ASSERT_TRUE(waitForReply(back));
    EXPECT_LT(m_wakes, 20);
    ::close(oldFd);
}

TEST_F(PortWaits, BytesNobodyReadsLetTheWaitsSleep) {
    m_fallback.start(5000);
    ASSERT_TRUE(waitForReply());

    // The reply stays unread. Neither an event loop of its own (a dialog's, say) nor the
    // waits that watch no port wake for it; spinning on the readable port would wake
    // them thousands of times before the timer.
    for (const bool ownLoop : {true, false}) {
        SCOPED_TRACE(ownLoop ? "own loop" : "wait");
        m_fellBack = false;
        m_fallback.start(300);
        int wakes = 0;
        while (!m_fellBack) {
            if (ownLoop) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            } else {
                m_pump.WaitMessage();
            }
            ++wakes;
        }
        EXPECT_LT(wakes, 20);
    }
}

}  // namespace
