// The serial port against a pseudo-terminal that wine maps as COM3; on its other side a
// unit that echoes every byte (tests/support/wine/ptyunit.cpp), so that what the test
// writes comes back as the unit's reply. Modem lines (DTR, RTS) do not exist on a
// pseudo-terminal: only that setting them leaves the port working can be checked here.
#include "win32serialport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

const char* const kUnitPort = "COM3";    // mapped to the unit's terminal by the runner
const char* const kAbsentPort = "COM7";  // hidden: no such port

// Long enough for bytes to cross the terminal and wine when they are going to.
constexpr DWORD kSettleMs = 300;

template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class UnitPortTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_port.open(kUnitPort));
        m_port.setState(LineSettings{38400, 8, 0, 0});
        m_port.setupComm(50000, 50000);
        m_port.purgeInput();
    }

    void send(const std::vector<std::uint8_t>& bytes) { m_port.write(bytes.data(), bytes.size()); }

    bool wakeSignalled(DWORD ms) {
        return WaitForSingleObject(m_port.replyWake(), ms) == WAIT_OBJECT_0;
    }

    Win32SerialPort m_port;
};

TEST_F(UnitPortTest, KeepsTheLineSettingsItIsGiven) {
    const LineSettings settings = m_port.getState();
    EXPECT_EQ(settings.BaudRate, 38400u);
    EXPECT_EQ(settings.ByteSize, 8);
    EXPECT_EQ(settings.Parity, 0);
    EXPECT_EQ(settings.StopBits, 0);
}

// The wake is the reply wait's only reason to look again: a partial reply must not
// trigger it, the seventh byte must.
TEST_F(UnitPortTest, WakesAtTheSeventhByteAndTheReplyIsReadWhole) {
    ASSERT_EQ(m_port.queuedCount(), 0u);
    send({0x55, 1, 2});
    EXPECT_FALSE(wakeSignalled(kSettleMs));
    EXPECT_EQ(m_port.queuedCount(), 3u);
    EXPECT_FALSE(wakeSignalled(kSettleMs));

    send({3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(wakeSignalled(5000));
    ASSERT_TRUE(eventually([&] { return m_port.queuedCount() == 9u; }));
    std::vector<std::uint8_t> reply(50);
    reply.resize(m_port.read(reply.data(), reply.size()));
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0x55, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(m_port.queuedCount(), 0u);
}

TEST_F(UnitPortTest, ReadGivesTheBytesInOrderAcrossSmallReads) {
    send({10, 11, 12, 13, 14, 15, 16, 17});
    ASSERT_TRUE(eventually([&] { return m_port.queuedCount() == 8u; }));
    std::uint8_t bytes[8] = {};
    EXPECT_EQ(m_port.read(bytes, 3), 3u);
    EXPECT_EQ(m_port.read(bytes + 3, 5), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
              (std::vector<std::uint8_t>{10, 11, 12, 13, 14, 15, 16, 17}));
}

TEST_F(UnitPortTest, NoReplyLeavesTheWakeUnsignalled) {
    EXPECT_EQ(m_port.queuedCount(), 0u);
    EXPECT_FALSE(wakeSignalled(kSettleMs));
    EXPECT_TRUE(m_port.isOpen());
}

TEST_F(UnitPortTest, PurgeDropsWhatIsQueuedAndTheNextReplyStillWakes) {
    send({1, 2, 3, 4, 5});
    ASSERT_TRUE(eventually([&] { return m_port.queuedCount() == 5u; }));
    m_port.purgeInput();
    EXPECT_EQ(m_port.queuedCount(), 0u);

    send({21, 22, 23, 24, 25, 26, 27});
    EXPECT_TRUE(wakeSignalled(5000));
    std::vector<std::uint8_t> reply(50);
    reply.resize(m_port.read(reply.data(), reply.size()));
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{21, 22, 23, 24, 25, 26, 27}));
}

// The reset pulse and the measuring lines, as the program sets them.
TEST_F(UnitPortTest, SettingTheModemLinesLeavesThePortWorking) {
    for (const auto function : {LineFunction::ClearDtr, LineFunction::SetRts, LineFunction::SetDtr,
                                LineFunction::ClearRts}) {
        m_port.escape(function);
    }
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_FALSE(m_port.hasGone());
    send({1, 2, 3, 4, 5, 6, 7});
    EXPECT_TRUE(wakeSignalled(5000));
}

TEST_F(UnitPortTest, ASecondOpenOfTheSamePortIsRefusedWithItsReason) {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        GTEST_SKIP() << "wine lets a communications port be opened twice";
    }
    Win32SerialPort second;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(second.open(kUnitPort));
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(second.isOpen());
    EXPECT_FALSE(second.hasGone());
    EXPECT_EQ(line.rfind("qm74: cannot open COM3 (\\\\.\\COM3): ", 0), 0u) << line;
    EXPECT_NE(line.find("Another program may be using the port."), std::string::npos) << line;
    EXPECT_TRUE(m_port.isOpen());
}

TEST_F(UnitPortTest, CloseReleasesThePortForTheNextOpen) {
    m_port.close();
    EXPECT_EQ(m_port.replyWake(), kNoWake);
    Win32SerialPort next;
    EXPECT_TRUE(next.open(kUnitPort));
}

TEST(AbsentPortTest, OpenFailsWithOneLineNamingPortPathAndReason) {
    Win32SerialPort port;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(port.open(kAbsentPort));
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.hasGone());
    EXPECT_FALSE(port.reopen());
    EXPECT_EQ(port.queuedCount(), std::nullopt);
    EXPECT_EQ(port.replyWake(), kNoWake);
    EXPECT_EQ(line.rfind("qm74: cannot open COM7 (\\\\.\\COM7): ", 0), 0u) << line;
    EXPECT_GT(line.size(), std::string("qm74: cannot open COM7 (\\\\.\\COM7): \n").size()) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

TEST(AbsentPortTest, NameOutsideTheRangeIsNoPort) {
    Win32SerialPort port;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(port.open("COM8"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qm74: COM8: not a port name (COM1 to COM7)\n");
}

DCB stateOf(const wchar_t* path) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const HANDLE handle =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        GetCommState(handle, &dcb);
        CloseHandle(handle);
    }
    return dcb;
}

// Another program left every handshake on the unit's port and closed it: once the program
// has opened the port, none is left. Only what the system kept of them can be checked.
TEST(LeftSettingsTest, OpeningClearsTheHandshakesAnotherProgramLeft) {
    const wchar_t* const path = L"\\\\.\\COM3";
    {
        const HANDLE other =
            CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        DCB left{};
        left.DCBlength = sizeof left;
        ASSERT_TRUE(GetCommState(other, &left));
        left.fOutxCtsFlow = TRUE;
        left.fOutxDsrFlow = TRUE;
        left.fOutX = TRUE;
        left.fInX = TRUE;
        left.fDtrControl = DTR_CONTROL_HANDSHAKE;
        left.fRtsControl = RTS_CONTROL_HANDSHAKE;
        left.fAbortOnError = TRUE;
        ASSERT_TRUE(SetCommState(other, &left));
        CloseHandle(other);
    }
    const DCB kept = stateOf(path);
    ASSERT_TRUE(kept.fOutxCtsFlow || kept.fOutX || kept.fInX)
        << "the system kept none of the handshakes";

    Win32SerialPort port;
    ASSERT_TRUE(port.open(kUnitPort));
    // Wine lets a port be opened twice, so its state can be read while the program holds it.
    const DCB now = stateOf(path);
    const auto left = [&](DWORD keptFlag, DWORD nowFlag) { return keptFlag != 0 && nowFlag != 0; };
    EXPECT_FALSE(left(kept.fOutxCtsFlow, now.fOutxCtsFlow));
    EXPECT_FALSE(left(kept.fOutxDsrFlow, now.fOutxDsrFlow));
    EXPECT_FALSE(left(kept.fOutX, now.fOutX));
    EXPECT_FALSE(left(kept.fInX, now.fInX));
    EXPECT_FALSE(left(kept.fAbortOnError, now.fAbortOnError));
    EXPECT_NE(now.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
    EXPECT_NE(now.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
    EXPECT_TRUE(port.isOpen());
}

}  // namespace
