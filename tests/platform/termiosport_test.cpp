/*
 * Checks a serial port class against pseudo-terminals instead of hardware. A test links a
 * pseudo-terminal into a temporary folder under a COMn name, opens the port by that name, and then
 * watches from the terminal's other end or through a second descriptor on the same terminal. Plain
 * functions, such as the mapping of line settings and the wording of failures, are tested without
 * a device. Refusals that depend on the user run the probe program in a child process, and the
 * console tests use a made-up system tree. A port notices a hang-up only when it is used, so those
 * tests call an operation before they look at its state.
 */
#include "termiosport.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>

#include "childprocess.h"
#include "madeupsystem.h"
#include "pseudoterminal.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Gives each test a fresh folder, system tree, terminal and closed port. Opening is left to the
// test, so that it can prepare the terminal first.
class TermiosPortTest : public ::testing::Test {
  protected:
    // The link has to exist before a test calls open("COM2"), because the port finds its device
    // through it. A derived fixture that overrides this must call it.
    void SetUp() override { m_pty.linkAs(m_folder.path(), "COM2"); }

    // Settings belong to the terminal and not to a descriptor, so this reads what the port wrote
    // through its own one. EXPECT is used because ASSERT cannot leave a function that returns a
    // value; on failure the result is all zeros.
    termios slaveSettings() const {
        termios tio{};
        EXPECT_EQ(::tcgetattr(m_pty.slaveFd(), &tio), 0);
        return tio;
    }

    bool readable(int fd, int timeoutMs) {
        pollfd pfd{fd, POLLIN, 0};
        // poll also returns 1 for a hang-up or an error alone, so POLLIN is checked separately. A
        // timeout of 0 looks at the present state without waiting.
        return ::poll(&pfd, 1, timeoutMs) == 1 && (pfd.revents & POLLIN);
    }

    TempFolder m_folder;
    MadeUpSystem m_system;
    PseudoTerminal m_pty;
    // Declared last because it is built from the folder and the system above; it is also destroyed
    // first, while both still exist.
    TermiosPort m_port{m_folder.path(), m_system.roots()};
};

// Sent bytes need not be in the input queue at once, so the count is asked for repeatedly. It must
// match exactly, and a closed port reports nullopt, which equals no count, so the wait fails then
// too.
bool hasQueued(TermiosPort& port, std::size_t count) {
    return eventually([&] { return port.queuedCount() == count; });
}

// --- line settings ----------------------------------------------------------------

struct SettingsCase {
    const char* label;
    // In the order BaudRate, ByteSize, Parity, StopBits.
    LineSettings settings;
    speed_t speed;
    tcflag_t cflag;  // CSIZE, parity and stop bit flags
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.label; }

class LineSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

// Sets flags and control characters that are not part of the line format first, so that a function
// which rebuilt the whole structure would be caught by their loss.
TEST_P(LineSettingsTest, WritesOnlyItsFourMembersAndReadsThemBack) {
    const auto& c = GetParam();
    termios tio{};
    ::cfmakeraw(&tio);
    tio.c_cflag |= CRTSCTS | HUPCL;
    tio.c_iflag |= IXOFF;
    // 7 and 0x21 differ from what cfmakeraw and a zeroed structure leave here, so finding them
    // afterwards means they were not touched.
    tio.c_cc[VMIN] = 7;
    tio.c_cc[VSTART] = 0x21;
    const termios before = tio;

    applyLineSettings(tio, c.settings);

    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ(::cfgetispeed(&tio), c.speed);
    // The mask covers each format bit, so leftovers show too. cfmakeraw has set CS8, whose bits
    // include those of CS7: for the 7E2 case, adding CS7 without clearing CSIZE first would leave
    // 8 data bits.
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflag);
    EXPECT_EQ(tio.c_cflag & (CRTSCTS | HUPCL), before.c_cflag & (CRTSCTS | HUPCL));
    EXPECT_EQ(tio.c_iflag, before.c_iflag);
    EXPECT_EQ(tio.c_lflag, before.c_lflag);
    EXPECT_EQ(tio.c_cc[VMIN], 7);
    EXPECT_EQ(tio.c_cc[VSTART], 0x21);

    const LineSettings back = lineSettingsOf(tio);
    EXPECT_EQ(back.BaudRate, c.settings.BaudRate);
    EXPECT_EQ(back.ByteSize, c.settings.ByteSize);
    EXPECT_EQ(back.Parity, c.settings.Parity);
    EXPECT_EQ(back.StopBits, c.settings.StopBits);
}

// The rows fix the number codes. Parity 0 is none, 1 odd, 2 even, 3 mark and 4 space; StopBits 0
// is one stop bit and 2 is two. Mark and space both need CMSPAR, with PARODD telling them apart:
// parity 3 gives PARENB | PARODD | CMSPAR, parity 4 the same without PARODD.
INSTANTIATE_TEST_SUITE_P(
    Formats, LineSettingsTest,
    ::testing::Values(
        SettingsCase{"Unit38400_8N1", {38400, 8, 0, 0}, B38400, CS8},
        SettingsCase{"S9600_7E2", {9600, 7, 2, 2}, B9600, CS7 | PARENB | CSTOPB},
        SettingsCase{"S115200_6O1", {115200, 6, 1, 0}, B115200, CS6 | PARENB | PARODD},
        SettingsCase{
            "S1200_5Mark2", {1200, 5, 3, 2}, B1200, CS5 | PARENB | PARODD | CMSPAR | CSTOPB},
        SettingsCase{"S4800_8Space1", {4800, 8, 4, 0}, B4800, CS8 | PARENB | CMSPAR}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LineSettingsMapping, ValuesWithoutTerminalCounterpartLeaveTheirFieldAlone) {
    termios tio{};
    ::cfmakeraw(&tio);
    // These values differ from the 8 data bits without parity that cfmakeraw sets, so a field
    // reset to a default by the next call could not pass for one left alone.
    applyLineSettings(tio, {9600, 7, 2, 2});
    // Each of the four values is one the mapping has no terminal setting for, so the structure
    // must still read back as 9600, 7, 2, 2.
    applyLineSettings(tio, {12345, 9, 7, 3});
    const LineSettings back = lineSettingsOf(tio);
    EXPECT_EQ(back.BaudRate, 9600u);
    EXPECT_EQ(back.ByteSize, 7);
    EXPECT_EQ(back.Parity, 2);
    EXPECT_EQ(back.StopBits, 2);
}

// --- opening ----------------------------------------------------------------------

TEST_F(TermiosPortTest, OpenPutsTheLineIntoRawModeWaitingForSevenBytes) {
    // Starts from a terminal set up the wrong way in each respect checked later, so that the
    // checks after open cannot pass by luck.
    termios cooked = slaveSettings();
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_cflag |= CSTOPB | CRTSCTS;
    cooked.c_cc[VMIN] = 1;
    // A marker in a field the port has no need to change. It is still there after open and
    // setState, which shows that both alter the settings they read instead of writing a fresh set.
    cooked.c_cc[VSTART] = 0x21;
    ::cfsetspeed(&cooked, B9600);
    // Must come before open, since open is what has to undo these settings.
    ASSERT_EQ(::tcsetattr(m_pty.slaveFd(), TCSANOW, &cooked), 0);

    ASSERT_TRUE(m_port.open("COM2"));
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_GE(m_port.replyWake(), 0);
    EXPECT_EQ(m_port.name(), "COM2");

    termios raw = slaveSettings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    // CLOCAL makes the line ignore the modem's carrier signal and CREAD turns the receiver on.
    EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    // Hardware flow control left on by another program would own RTS.
    EXPECT_EQ(raw.c_cflag & CRTSCTS, 0u);
    // With VMIN 7 and VTIME 0 the descriptor turns readable once seven bytes are queued, the
    // length of a whole reply, and no timer reports a shorter one.
    EXPECT_EQ(raw.c_cc[VMIN], 7);
    EXPECT_EQ(raw.c_cc[VTIME], 0);

    // The line format step as the program runs it: read, change four members, write.
    LineSettings settings = m_port.getState();
    // 9600 and two stop bits come from the settings made above: open leaves the line format as it
    // finds it, and setState is what changes it.
    EXPECT_EQ(settings.BaudRate, 9600u);
    EXPECT_EQ(settings.StopBits, 2);
    settings.BaudRate = 38400;
    settings.ByteSize = 8;
    settings.Parity = 0;
    settings.StopBits = 0;
    m_port.setState(settings);

    const termios line = slaveSettings();
    EXPECT_EQ(::cfgetospeed(&line), speed_t(B38400));
    EXPECT_EQ(::cfgetispeed(&line), speed_t(B38400));
    // CSTOPB was set before open, so its absence here shows that StopBits 0 clears the flag and
    // does not merely leave it unset.
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    EXPECT_EQ(line.c_cc[VMIN], 7);
    EXPECT_EQ(line.c_cc[VSTART], 0x21);
    EXPECT_EQ(line.c_lflag & ICANON, 0u);
}

TEST_F(TermiosPortTest, OpenIsExclusiveUntilClosed) {
    ASSERT_TRUE(m_port.open("COM2"));
    // The exclusive flag belongs to the terminal, so the test's own descriptor, opened earlier,
    // can ask for it.
    int exclusive = 0;
    ASSERT_EQ(::ioctl(m_pty.slaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    // The exclusive flag alone does not hold back a privileged process, yet this open has to fail
    // for whoever runs the test. Being refused is not the same as losing a unit, so hasGone stays
    // false.
    TermiosPort second(m_folder.path(), m_system.roots());
    EXPECT_FALSE(second.open("COM2"));
    EXPECT_FALSE(second.isOpen());
    EXPECT_FALSE(second.hasGone());

    // Without clearing the flag an unprivileged user could never open the port again.
    m_port.close();
    ASSERT_EQ(::ioctl(m_pty.slaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // The same object that was refused before succeeds now, so a failed open leaves nothing behind
    // that blocks a later one.
    EXPECT_TRUE(second.open("COM2"));
}

// WithParamInterface adds a parameter to the existing fixture; TestWithParam would bring in a
// second Test base.
class OpenFailureTest : public TermiosPortTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        TermiosPortTest::SetUp();
        // COM8 leads to the same working terminal as COM2, so its refusal is not for want of a
        // device.
        m_pty.linkAs(m_folder.path(), "COM8");
        std::ofstream(m_folder.path() / "plain") << "not a terminal";
        fs::create_symlink(m_folder.path() / "plain", m_folder.path() / "COM3");
        // The target is never created. A symbolic link may dangle, and opening this one fails with
        // "No such file or directory".
        fs::create_symlink(m_folder.path() / "unplugged", m_folder.path() / "COM4");
    }
};

TEST_P(OpenFailureTest, FailsClosedAndNotGone) {
    // A port is opened first so that the failing open has something to replace. Afterwards the
    // object must be closed, neither back on COM2 nor marked as gone, since hasGone is kept for a
    // unit that vanished while in use.
    ASSERT_TRUE(m_port.open("COM2"));
    EXPECT_FALSE(m_port.open(GetParam()));
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_FALSE(m_port.hasGone());
    EXPECT_EQ(m_port.replyWake(), -1);
    EXPECT_EQ(m_port.queuedCount(), std::nullopt);
    // The failed open released the port it replaced.
    TermiosPort other(m_folder.path(), m_system.roots());
    // This could not succeed if the first port still held the terminal, as the exclusiveness test
    // shows.
    EXPECT_TRUE(other.open("COM2"));
}

// The open decides what a terminal device is as the port finder and the link writer do: a
// character device the kernel files under another subsystem is never opened as a port.
TEST_F(TermiosPortTest, ACharacterDeviceOfAnotherSubsystemIsNoPort) {
    m_system.fileUnder(m_pty.slavePath(), "mem");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_port.open("COM2"));
    const std::string said = testing::internal::GetCapturedStderr();
    // Only the end of the message is compared, because the path before it differs from run to run.
    EXPECT_NE(said.find("): not a serial port"), std::string::npos) << said;
    int exclusive = 0;
    ASSERT_EQ(::ioctl(m_pty.slaveFd(), TIOCGEXCL, &exclusive), 0);
    // The refusal leaves no exclusive flag behind on a device that belongs to something else.
    EXPECT_EQ(exclusive, 0);
}

// Not a parameterised test although its fixture can take a parameter, so it must not call
// GetParam. It needs the links to the plain file and to the missing target.
TEST_F(OpenFailureTest, SaysWhyOnStandardError) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_port.open("COM4"));
    EXPECT_FALSE(m_port.open("COM3"));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string folder = m_folder.path().string();
    // Both failures are captured as one text, in the order of the calls. The link's target is
    // named even where it does not exist, as for COM4.
    EXPECT_EQ(said, "qm74: cannot open COM4 (" + folder + "/COM4 -> " + folder +
                        "/unplugged): No such file or directory\n"
                        "qm74: cannot open COM3 (" +
                        folder + "/COM3 -> " + folder + "/plain): not a serial port\n");
}

struct MessageCase {
    const char* name;
    // An errno value. EWOULDBLOCK and EBUSY are different errors that must give the same words.
    int error;
    // Matters for EACCES alone in these rows: root gets advice to ask an administrator, another
    // group gets the command for joining it.
    const char* group;
    const char* expected;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureMessage : public ::testing::TestWithParam<MessageCase> {};

// Everything the text depends on is an argument, so no such port or group has to exist on the
// machine.
TEST_P(OpenFailureMessage, NamesThePortThePathAndWhatToDo) {
    EXPECT_EQ(openFailureMessage("COM1", "/home/u/COM1", "/dev/ttyUSB0", GetParam().error,
                                 GetParam().group),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, OpenFailureMessage,
    ::testing::Values(
        MessageCase{"NoPermission", EACCES, "dialout",
                    "cannot open COM1 (/home/u/COM1 -> /dev/ttyUSB0): Permission denied; add "
                    "yourself to the group dialout that owns the device (sudo usermod -aG "
                    "dialout $USER) and log in again"},
        MessageCase{"NoPermissionOtherGroup", EACCES, "uucp",
                    "cannot open COM1 (/home/u/COM1 -> /dev/ttyUSB0): Permission denied; add "
                    "yourself to the group uucp that owns the device (sudo usermod -aG uucp "
                    "$USER) and log in again"},
        MessageCase{"NoPermissionRootsDevice", EACCES, "root",
                    "cannot open COM1 (/home/u/COM1 -> /dev/ttyUSB0): Permission denied; only "
                    "root may use the device: ask your administrator for access"},
        MessageCase{"HeldByAnother", EWOULDBLOCK, "",
                    "cannot open COM1 (/home/u/COM1 -> /dev/ttyUSB0): in use by another program"},
        MessageCase{"ExclusiveElsewhere", EBUSY, "",
                    "cannot open COM1 (/home/u/COM1 -> /dev/ttyUSB0): in use by another program"},
        MessageCase{"NoUart", EIO, "",
                    "cannot open COM1 (/home/u/COM1 -> /dev/ttyUSB0): Input/output error, no "
                    "serial port answers there"}),
    [](const auto& info) { return std::string(info.param.name); });

// The group named when the device is refused comes from the device itself: the port is
// opened by an ordinary user (nobody, through setpriv, so the test needs root) on a
// pseudo-terminal given to a group that user is not in, in a made-up root.
struct RefusedCase {
    const char* label;
    const char* name;
    const char* path;    // where the name leads, in the made-up root
    const char* target;  // where that link points; "@" for the pseudo-terminal
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedToAUser : public ::testing::TestWithParam<RefusedCase> {
  protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the checks stand
    // before the first change to the system.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to run the check as another user";
        }
        // The result points to storage that a later lookup may overwrite, which is why the two
        // numbers are copied into members below.
        const passwd* nobody = ::getpwnam("nobody");
        // Not dialout, the group the message would most likely name by mistake.
        const group* owner = ::getgrnam("uucp");
        if (nobody == nullptr || owner == nullptr || !fs::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "needs the user nobody, the group uucp and setpriv";
        }
        m_uid = nobody->pw_uid;
        m_gid = nobody->pw_gid;
        // If this were the user's own group, the group's rights would let the open succeed and
        // there would be no refusal to test.
        ASSERT_NE(owner->gr_gid, m_gid);

        ASSERT_EQ(::chown(m_pty.slavePath().c_str(), 0, owner->gr_gid), 0);
        // Owner root and the group may read and write, others get nothing, so the user nobody is
        // refused with EACCES.
        ASSERT_EQ(::chmod(m_pty.slavePath().c_str(), 0660), 0);
        // The other user has to pass through this folder to reach the program and the links; 0755
        // lets it enter and read but not write.
        fs::permissions(m_root.path(), fs::perms(0755));
        for (const char* folder : {"bin", "dev", "home"}) {
            fs::create_directory(m_root.path() / folder);
        }
        // A copy in here can be run by the other user whatever the rights on the folder the
        // program was built in.
        fs::copy_file(QM74_PORT_PROBE, m_root.path() / "bin" / "qm74-port-probe");
        // Where COM3 leads when the home folder has no link of that name: the number is one lower,
        // so COM3 is ttyS2.
        fs::create_symlink(m_pty.slavePath(), m_root.path() / "dev" / "ttyS2");
        fs::create_symlink(m_pty.slavePath(), m_root.path() / "dev" / "unit");
        // A relative target counts from the folder that holds the link, so home/COM2 leads to
        // dev/unit and from there to the pseudo-terminal.
        fs::create_symlink("../dev/unit", m_root.path() / "home" / "COM2");
    }

    TempFolder m_root;
    PseudoTerminal m_pty;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

TEST_P(RefusedToAUser, NamesTheDevicesGroupAndHowToJoinIt) {
    const RefusedCase& c = GetParam();
    const fs::path said = m_root.path() / "said.txt";
    const auto status =
        runToEnd(asUser(m_uid, m_gid,
                        {(m_root.path() / "bin" / "qm74-port-probe").string(),
                         (m_root.path() / "home").string(), m_root.path().string(), c.name}),
                 sanitizerEnvironment(), said, std::chrono::seconds(30));
    std::ifstream in(said);
    const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 1 is the probe's status for a port that did not open. A 2 would mean it was called with
    // wrong arguments, and the text it printed is shown to tell such cases apart.
    EXPECT_EQ(status, 1) << line;
    // The terminal's path is not known until the test runs, so the table holds a mark for it.
    // Wrapping the field in std::string makes this compare text, where two char pointers would
    // compare addresses.
    const std::string target = std::string(c.target) == "@" ? m_pty.slavePath() : c.target;
    // The link's own text is expected, so "../dev/unit" appears as written and not resolved.
    EXPECT_EQ(line, "qm74: cannot open " + std::string(c.name) + " (" +
                        (m_root.path() / c.path).string() + " -> " + target +
                        "): Permission denied; add yourself to the group uucp that owns the "
                        "device (sudo usermod -aG uucp $USER) and log in again\n");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedToAUser,
    ::testing::Values(RefusedCase{"RelativeLink", "COM2", "home/COM2", "../dev/unit"},
                      RefusedCase{"SerialDeviceFallback", "COM3", "dev/ttyS2", "@"}),
    [](const auto& info) { return std::string(info.param.label); });

// com2 shows that an existing COM2 link does not serve the name in small letters. COM3 and COM4
// are the links to a plain file and to nothing.
INSTANTIATE_TEST_SUITE_P(Names, OpenFailureTest,
                         ::testing::Values("COM8", "com2", "COM0", "COM3", "COM4"),
                         [](const auto& info) { return std::string(info.param); });

// The port has never been opened, so there is no name to go back to and reopen must fail as well.
// The calls without a result are made to show that they return and leave the port closed.
TEST(TermiosPortClosed, EveryOperationIsHarmlessWithoutAPort) {
    const MadeUpSystem system;
    TermiosPort port({}, system.roots());
    std::uint8_t buffer[8] = {};
    const std::uint8_t request = 10;
    port.write(&request, 1);
    port.purgeInput();
    port.escape(LineFunction::SetDtr);
    port.setState({38400, 8, 0, 0});
    port.setupComm(50000, 50000);
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(port.queuedCount(), std::nullopt);
    EXPECT_EQ(port.replyWake(), -1);
    // A zero rate is what a closed port answers, not the 38400 passed to setState above: settings
    // are not stored for a later open.
    EXPECT_EQ(port.getState().BaudRate, 0u);
    EXPECT_FALSE(port.hasGone());
    EXPECT_FALSE(port.reopen());
}

// --- data -------------------------------------------------------------------------

TEST_F(TermiosPortTest, BytesPassUnchangedBothWays) {
    ASSERT_TRUE(m_port.open("COM2"));
    // Bytes a cooked terminal would translate, swallow or turn into signals.
    const Bytes awkward = {0x0A, 0x0D, 0x11, 0x13, 0x03, 0x55, 0xFF};
    m_port.write(awkward.data(), awkward.size());
    EXPECT_EQ(m_pty.receive(awkward.size()), awkward);
    m_pty.send(awkward);
    // read hands over what is queued and does not wait for more, so reading before the last byte
    // has arrived could return a part.
    ASSERT_TRUE(hasQueued(m_port, awkward.size()));
    Bytes got(awkward.size());
    EXPECT_EQ(m_port.read(got.data(), got.size()), awkward.size());
    EXPECT_EQ(got, awkward);
    // Zero, not nullopt: the queue is empty and the port is still open.
    EXPECT_EQ(m_port.queuedCount(), 0u);
}

// On an adapter without carrier a blocking descriptor would hang the window in open or
// read; a pseudo-terminal never waits for a carrier, so the flag itself is looked at.
TEST_F(TermiosPortTest, DescriptorIsNonBlockingAndAnEmptyReadReturnsAtOnce) {
    ASSERT_TRUE(m_port.open("COM2"));
    const int flags = ::fcntl(m_port.replyWake(), F_GETFL);
    ASSERT_NE(flags, -1);
    EXPECT_TRUE(flags & O_NONBLOCK);

    std::uint8_t buffer[16];
    // The read runs on a thread of its own so that this one can time it. The future's destructor
    // waits for that thread, so a blocked read has to be released before the test can leave.
    auto empty = std::async(std::launch::async,
                            [this, &buffer] { return m_port.read(buffer, sizeof buffer); });
    if (empty.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // A whole reply ends a read that blocks, so that the test itself can end.
        m_pty.send({0x55, 1, 2, 3, 4, 5, 0x0A});
        FAIL() << "a read with nothing queued waited for bytes";
    }
    EXPECT_EQ(empty.get(), 0u);
    // A read also returns 0 after a hang-up, so the count alone does not tell the two apart; an
    // empty queue must not close the port.
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_FALSE(m_port.hasGone());
}

TEST_F(TermiosPortTest, ReplyFdPollsReadableOnlyFromTheSeventhByte) {
    ASSERT_TRUE(m_port.open("COM2"));
    m_pty.send({0x55, 1, 2, 3, 4, 5});
    // Waits until the six bytes are really there. Otherwise the next check could pass just because
    // they had not arrived yet.
    ASSERT_TRUE(hasQueued(m_port, 6));
    EXPECT_FALSE(readable(m_port.replyWake(), 0));
    m_pty.send({0x0A});
    EXPECT_TRUE(readable(m_port.replyWake(), 2000));
    // Polling takes nothing from the queue, so the six bytes and the seventh are still waiting
    // together.
    EXPECT_EQ(m_port.queuedCount(), 7u);
}

TEST_F(TermiosPortTest, PurgeEmptiesTheInputQueue) {
    ASSERT_TRUE(m_port.open("COM2"));
    // Far more than the seven bytes that make the descriptor readable, so the poll at the end
    // proves the purge and not a short queue.
    m_pty.send(Bytes(100, 0x42));
    ASSERT_TRUE(hasQueued(m_port, 100));
    m_port.purgeInput();
    EXPECT_EQ(m_port.queuedCount(), 0u);
    EXPECT_FALSE(readable(m_port.replyWake(), 0));
}

// A pseudo-terminal has no modem lines, so setting them fails. That failure must not be mistaken
// for a unit that went away.
TEST_F(TermiosPortTest, ControlLinesFailQuietlyOnAPseudoTerminal) {
    ASSERT_TRUE(m_port.open("COM2"));
    for (auto f : {LineFunction::SetDtr, LineFunction::ClearRts, LineFunction::SetRts,
                   LineFunction::ClearDtr}) {
        m_port.escape(f);
    }
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_FALSE(m_port.hasGone());
}

// --- a port that goes away --------------------------------------------------------

enum class Notice { QueuedCount, Read, Write };

// Runs once for each operation that can be the first to meet the hang-up, since the program may be
// doing any of them at that moment.
class HangUpTest : public TermiosPortTest, public ::testing::WithParamInterface<Notice> {};

TEST_P(HangUpTest, ClosesThePortAndMarksItGone) {
    ASSERT_TRUE(m_port.open("COM2"));
    // Kept now because replyWake returns -1 once the port has closed itself.
    const int fd = m_port.replyWake();
    m_pty.hangUp();
    // A hung-up terminal stays readable for poll: left open, a waiter would spin.
    pollfd pfd{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 0), 1);
    EXPECT_TRUE(pfd.revents & POLLHUP);

    std::uint8_t byte = 1;
    switch (GetParam()) {
        case Notice::QueuedCount:
            EXPECT_EQ(m_port.queuedCount(), std::nullopt);
            break;
        case Notice::Read:
            EXPECT_EQ(m_port.read(&byte, 1), 0u);
            break;
        case Notice::Write:
            // write reports nothing back, so the state checked below is the one sign that it
            // noticed.
            m_port.write(&byte, 1);
            break;
    }
    EXPECT_TRUE(m_port.hasGone());
    EXPECT_FALSE(m_port.isOpen());
    // poll ignores a negative descriptor, so a waiter given -1 is not woken by the dead terminal.
    EXPECT_EQ(m_port.replyWake(), -1);
    EXPECT_EQ(m_port.queuedCount(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Operations, HangUpTest,
                         ::testing::Values(Notice::QueuedCount, Notice::Read, Notice::Write),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Notice::QueuedCount:
                                     return std::string("QueuedCount");
                                 case Notice::Read:
                                     return std::string("Read");
                                 case Notice::Write:
                                     return std::string("Write");
                             }
                             // Not reached for the three enumerators; it gives the function a
                             // return value on the path past the switch.
                             return std::string();
                         });

TEST_F(TermiosPortTest, ReopenFindsTheUnitAgainUnderTheSameName) {
    ASSERT_TRUE(m_port.open("COM2"));
    m_pty.hangUp();
    // This call is what makes the port notice the hang-up, close and mark itself gone; reopen
    // depends on that.
    ASSERT_EQ(m_port.queuedCount(), std::nullopt);

    // COM2 still leads to the terminal that hung up, so this fails. The port stays marked as gone,
    // which allows another try later.
    EXPECT_FALSE(m_port.reopen());
    EXPECT_TRUE(m_port.hasGone());
    EXPECT_FALSE(m_port.isOpen());

    PseudoTerminal back;
    // reopen goes by the name, so pointing COM2 at a different terminal is enough for the port to
    // find it.
    back.linkAs(m_folder.path(), "COM2");
    ASSERT_TRUE(m_port.reopen());
    EXPECT_FALSE(m_port.hasGone());
    termios tio{};
    ASSERT_EQ(::tcgetattr(back.slaveFd(), &tio), 0);
    // Settings belong to the terminal and this one is new, so the port has to make them again on
    // reopening.
    EXPECT_EQ(tio.c_cc[VMIN], 7);
    back.send({0x55, 0, 1, 0, 2, 3, 0x0A});
    EXPECT_TRUE(hasQueued(m_port, 7));
}

TEST_F(TermiosPortTest, AFailedOpenAfterTheUnitWentIsNotRetried) {
    ASSERT_TRUE(m_port.open("COM2"));
    m_pty.hangUp();
    ASSERT_EQ(m_port.queuedCount(), std::nullopt);
    ASSERT_TRUE(m_port.hasGone());
    // A port button picking a missing port replaces the gone one for good.
    fs::create_symlink(m_folder.path() / "unplugged", m_folder.path() / "COM5");
    EXPECT_FALSE(m_port.open("COM5"));
    // Still being marked as gone here would let a later retry bring back COM2, which is no longer
    // the chosen port.
    EXPECT_FALSE(m_port.hasGone());
}

// --- the system console -----------------------------------------------------------

struct ConsoleCase {
    const char* label;
    const char* port;
    bool linked;            // COMn is a link to the console's port, else the ttyS fallback
    bool onTheCommandLine;  // the kernel names it with console=, else as its active console
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.label; }

class ConsoleRefusal : public ::testing::TestWithParam<ConsoleCase> {};

// The made-up console is a pseudo-terminal: opening it would put it into raw mode.
TEST_P(ConsoleRefusal, IsNeverOpenedAndSaysWhy) {
    const ConsoleCase& c = GetParam();
    MadeUpSystem system;
    TempFolder folder;
    PseudoTerminal console;
    system.nodeLink("ttyS0", console.slavePath());
    if (c.onTheCommandLine) {
        // Two consoles are named, and the second carries line options. Both have to be understood:
        // the list goes on after tty0, and ",115200n8" is not part of the name ttyS0.
        system.commandLine("ro console=tty0 console=ttyS0,115200n8");
    } else {
        system.consoleActive("tty0 ttyS0");
    }
    // This link leads straight to the pseudo-terminal and not through ttyS0, so the port must
    // recognise the console by its device and not by the name in the link.
    if (c.linked) {
        console.linkAs(folder.path(), c.port);
    }
    termios before{};
    ASSERT_EQ(::tcgetattr(console.slaveFd(), &before), 0);

    TermiosPort port(folder.path(), system.roots());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(port.open(c.port));
    // A refused console is not a unit that went away, so there is nothing to reopen. The single
    // line expected below shows that this call adds no message.
    EXPECT_FALSE(port.reopen());
    const std::string said = testing::internal::GetCapturedStderr();

    // The made-up ttyS0 is itself a link to the pseudo-terminal.
    const std::string path = (c.linked ? folder.path() / c.port : system.dev() / "ttyS0").string() +
                             " -> " + console.slavePath();
    EXPECT_EQ(said, "qm74: cannot open " + std::string(c.port) + " (" + path +
                        "): it is the system console\n");
    EXPECT_FALSE(port.isOpen());
    // Nothing was sent to the console either, not even while finding out what it is.
    EXPECT_TRUE(console.receiveAvailable().empty());
    termios after{};
    ASSERT_EQ(::tcgetattr(console.slaveFd(), &after), 0);
    // Raw mode would clear flags here and set VMIN to 7, so equal values mean the settings were
    // left alone.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

// COM1 without a link falls back to ttyS0, the console. COM3 would fall back to ttyS2, so in its
// rows the link alone leads there. Each way is tried with both sources of the console's name.
INSTANTIATE_TEST_SUITE_P(
    Ways, ConsoleRefusal,
    ::testing::Values(ConsoleCase{"Com1FallsBackToTheActiveConsole", "COM1", false, false},
                      ConsoleCase{"Com1FallsBackToTheCommandLinesConsole", "COM1", false, true},
                      ConsoleCase{"Com3LinkedToTheActiveConsole", "COM3", true, false},
                      ConsoleCase{"Com3LinkedToTheCommandLinesConsole", "COM3", true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The refusal is tied to the console's device: having a console on the system does not keep a port
// on another terminal from opening.
TEST(ConsoleRefusal, AnyOtherPortStillOpens) {
    MadeUpSystem system;
    TempFolder folder;
    PseudoTerminal console;
    PseudoTerminal unit;
    system.nodeLink("ttyS0", console.slavePath());
    system.consoleActive("ttyS0");
    unit.linkAs(folder.path(), "COM2");
    TermiosPort port(folder.path(), system.roots());
    EXPECT_TRUE(port.open("COM2"));
}

}  // namespace
