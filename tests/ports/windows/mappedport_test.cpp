// A port button sent elsewhere by ports.txt opens that port, through a COM port of wine's:
// COM9 is mapped by the runner to a pseudo-terminal whose unit echoes every byte
// (tests/support/wine/ptyunit.cpp); COM1 is no port at all. The file is read at every
// open, so an edit takes effect at the next one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "portmap.h"
#include "textfolder.h"
#include "win32serialport.h"

namespace {

// Long enough for a byte to cross wine and the terminal and come back.
constexpr auto kSettle = std::chrono::milliseconds(300);

class MappedPortTest : public testing::Test {
  protected:
    void TearDown() override { m_port.close(); }
    void writeMap(const std::string& text) { m_folder.write("ports.txt", text); }
    // The byte written comes back from the unit on the other side.
    bool unitAnswers() {
        m_port.setState(LineSettings{38400, 8, 0, 0});
        m_port.purgeInput();
        const std::uint8_t request = 0x5A;
        m_port.write(&request, 1);
        // The echo is let arrive before the count is asked: under wine, cancelling the
        // pending reply read just as a byte lands in it can leave the cancel waiting for ever.
        std::this_thread::sleep_for(kSettle);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_port.queuedCount().value_or(0) < 1) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::uint8_t echoed = 0;
        return m_port.read(&echoed, 1) == 1 && echoed == request;
    }

    // Made before the port, which reads its file.
    TextFolder m_folder;
    Win32SerialPort m_port{portMapResolver(m_folder.path())};
};

TEST_F(MappedPortTest, TheButtonOpensThePortItsLineNames) {
    EXPECT_FALSE(m_port.open("COM1"));  // no line: COM1 itself, which is not there
    writeMap("COM1=COM9\r\n");
    ASSERT_TRUE(m_port.open("COM1"));
    EXPECT_TRUE(unitAnswers());
}

TEST_F(MappedPortTest, AnEditTakesEffectAtTheNextOpen) {
    writeMap("COM1=\\\\.\\COM9\n");
    ASSERT_TRUE(m_port.open("COM1"));
    writeMap("COM1=COM12\n");
    EXPECT_TRUE(unitAnswers());  // the open port stays as it is
    EXPECT_FALSE(m_port.open("COM1"));
    writeMap("COM1=COM9\n");
    ASSERT_TRUE(m_port.reopen());
    EXPECT_TRUE(unitAnswers());
}

// A bad line about the button opens nothing, not even the button's own port: the user
// meant another one.
TEST_F(MappedPortTest, ABadLineOpensNothingForItsButtonOnly) {
    writeMap("COM1=COM9x\nCOM2=COM9\n");
    EXPECT_FALSE(m_port.open("COM1"));
    EXPECT_FALSE(m_port.isOpen());
    ASSERT_TRUE(m_port.open("COM2"));
    EXPECT_TRUE(unitAnswers());
}

}  // namespace
