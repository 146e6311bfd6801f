/*
 * Checks how serial ports are found, judged and named, using a made-up device tree in place of the
 * machine's own. Each list case first builds its tree through MadeUpSystem and returns the ports
 * it expects; a PortFinder over the same roots must then give the same list. The inspect tests use
 * real pseudo-terminals, because the made-up nodes are no terminals. The access tests go below
 * that and hand mayOpen a stat record and access list bytes written by hand. The rest hold the
 * texts and the mapping from COM names to paths to exact strings.
 */
#include "portfinder.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <ostream>

#include "madeupsystem.h"
#include "pseudoterminal.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 4242;        // owns none of the made-up nodes
constexpr gid_t kOtherGroup = 4243;  // a group none of them belongs to
// DeviceOfAnotherGroup gives its node this group when the tests run as root. It differs from
// kOtherGroup, so stranger() stays outside it.
constexpr gid_t kDialoutOnDebian = 20;

// The user as a member of the group the made-up nodes are created with.
UserFacts member() { return UserFacts{kUser, {kOtherGroup, ::getegid()}}; }
// Leaves out the effective group of the test process, so the group bits of a made-up node grant
// this user nothing and only the bits for others, or an access list, can let it in.
UserFacts stranger() { return UserFacts{kUser, {kOtherGroup}}; }

const DeviceDescription kFtdi{"FT232R USB UART", "FTDI", "A1B2C3"};
const DeviceDescription kAcm{"Pico", "Raspberry Pi", "E6614103E7"};

// Builds the entry a case expects. A node that is given must already exist, since fs::canonical
// throws on a missing path; it also resolves links in the temporary folder's own path, so the
// comparison is with the real node. An empty node stays empty, which is how an absent device is
// written.
FoundPort found(const fs::path& name, const fs::path& node, PortProblem problem = PortProblem::None,
                DeviceDescription description = {}) {
    FoundPort port;
    port.name = name;
    port.state.node = node.empty() ? fs::path() : fs::canonical(node);
    port.state.problem = problem;
    port.state.description = std::move(description);
    return port;
}

// A group without an entry in the system's database is expected under its number, so the case also
// works where the running user's group has no name.
std::string nameOfGroup(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

std::string nameOfUser(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// One tree and the list it must lead to. The expectation comes from a function and not from a
// constant, because its paths lie in a temporary folder that exists only once the test runs.
struct FinderCase {
    const char* label;
    // Chooses between member() and stranger() as the user the finder judges access for.
    bool memberOfTheDevicesGroup;
    // Makes the tree and returns what the finder must list.
    std::function<std::vector<FoundPort>(MadeUpSystem&)> build;
};

// googletest picks this up by argument lookup and shows the label when a case fails; a struct
// holding a std::function would otherwise be printed as raw bytes.
void PrintTo(const FinderCase& c, std::ostream* os) { *os << c.label; }

class PortFinderList : public ::testing::TestWithParam<FinderCase> {};

// The tree is built before the finder is made. The vectors are compared whole, so a missing port,
// a port listed twice, a wrong order or a wrong problem each fail the case.
TEST_P(PortFinderList, FindsEachDeviceOnceWithWhatStopsIt) {
    MadeUpSystem system;
    const std::vector<FoundPort> expected = GetParam().build(system);
    const PortFinder finder(system.roots(),
                            GetParam().memberOfTheDevicesGroup ? member() : stranger(),
                            system.descriptions());
    EXPECT_EQ(finder.list(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PortFinderList,
    ::testing::Values(FinderCase{"ByIdToTtyUsb0ListedOnceByItsStableName", true,
                                 [](MadeUpSystem& s) {
                                     s.node("ttyUSB0");
                                     s.describe("ttyUSB0", kFtdi);
                                     // The link text is relative to the folder the entry lies in:
                                     // from serial/by-id, two steps up reach the made-up dev
                                     // folder and there ttyUSB0.
                                     const auto name =
                                         s.byId("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0",
                                                "../../ttyUSB0");
                                     // One entry is expected for two names: the link gives the
                                     // name, the device it reaches gives the node, and ttyUSB0
                                     // must not come again under its own name.
                                     return std::vector{found(name, s.dev() / "ttyUSB0",
                                                              PortProblem::None, kFtdi)};
                                 }},
                      FinderCase{"AcmWithoutById", true,
                                 [](MadeUpSystem& s) {
                                     const auto node = s.node("ttyACM0");
                                     s.describe("ttyACM0", kAcm);
                                     return std::vector{found(node, node, PortProblem::None, kAcm)};
                                 }},
                      FinderCase{"UartOfUnknownTypeLeftOut", true,
                                 [](MadeUpSystem& s) {
                                     s.node("ttyS1");
                                     // The node exists, so only the type 0 can keep this port out
                                     // of the list. The next case has the same node with type 4
                                     // and expects it to be listed.
                                     s.uartType("ttyS1", "0");
                                     return std::vector<FoundPort>{};
                                 }},
                      FinderCase{"UartOfRealType", true,
                                 [](MadeUpSystem& s) {
                                     const auto node = s.node("ttyS1");
                                     s.uartType("ttyS1", "4");
                                     return std::vector{found(node, node)};
                                 }},
                      FinderCase{"OnBoardUartOfAnotherName", true,
                                 [](MadeUpSystem& s) {
                                     // This name does not begin with ttyS, so a finder that looked
                                     // for that prefix alone would miss it.
                                     const auto node = s.node("ttyAMA0");
                                     s.uartType("ttyAMA0", "91");
                                     return std::vector{found(node, node)};
                                 }},
                      FinderCase{"UartWithoutNodeLeftOut", true,
                                 [](MadeUpSystem& s) {
                                     // Only the UART's type is made up, with no node under dev.
                                     // Unlike a dangling by-id entry, which is listed as absent,
                                     // such a UART is dropped.
                                     s.uartType("ttyS3", "4");
                                     return std::vector<FoundPort>{};
                                 }},
                      FinderCase{"ConsoleTheKernelWritesTo", true,
                                 [](MadeUpSystem& s) {
                                     const auto node = s.node("ttyS0");
                                     s.uartType("ttyS0", "4");
                                     // The active list can hold several names separated by spaces.
                                     // The port stands second here, so comparing the whole text or
                                     // only its first word would miss it.
                                     s.consoleActive("tty0 ttyS0");
                                     return std::vector{found(node, node, PortProblem::Console)};
                                 }},
                      FinderCase{"ConsoleOnTheKernelCommandLine", true,
                                 [](MadeUpSystem& s) {
                                     const auto node = s.node("ttyS0");
                                     s.uartType("ttyS0", "4");
                                     // The active list leaves ttyS0 out, so only the command line
                                     // can mark the port as console.
                                     s.consoleActive("tty0");
                                     // The name has to be cut at the comma, console=ttyS0,115200n8
                                     // giving ttyS0, and the parameter is the second console= of
                                     // the line, so stopping at the first one would find only
                                     // tty0.
                                     s.commandLine("ro console=tty0 console=ttyS0,115200n8 quiet");
                                     return std::vector{found(node, node, PortProblem::Console)};
                                 }},
                      FinderCase{"ConsoleReachedThroughById", true,
                                 [](MadeUpSystem& s) {
                                     s.node("ttyUSB0");
                                     // The console is named by its node while the port is listed
                                     // by its by-id name, so the match has to go through the node
                                     // that the link reaches.
                                     s.consoleActive("ttyUSB0");
                                     const auto name = s.byId("usb-X-port0", "../../ttyUSB0");
                                     return std::vector{
                                         found(name, s.dev() / "ttyUSB0", PortProblem::Console)};
                                 }},
                      FinderCase{"DeviceOfAnotherGroup", false,
                                 [](MadeUpSystem& s) {
                                     const auto node = s.node("ttyUSB0", 0660);
                                     // Root's own group could not be joined; give the node a group
                                     // that can.
                                     if (::geteuid() == 0) {
                                         // EXPECT and not ASSERT, since this lambda returns a
                                         // value and a failing ASSERT would return without one.
                                         EXPECT_EQ(::chown(node.c_str(), 0, kDialoutOnDebian), 0);
                                     }
                                     struct stat st {};
                                     EXPECT_EQ(::stat(node.c_str(), &st), 0);
                                     auto port = found(node, node, PortProblem::NoAccess);
                                     // Read back from the node because the group depends on who
                                     // runs the tests: the user's effective group normally,
                                     // kDialoutOnDebian for root.
                                     port.state.group = nameOfGroup(st.st_gid);
                                     return std::vector{port};
                                 }},
                      FinderCase{"DeviceOnlyItsOwnerMayOpen", true,
                                 [](MadeUpSystem& s) {
                                     // The user is in the node's group, yet 0600 gives that group
                                     // nothing. Joining it would not help, so the expected entry
                                     // names the owner and leaves the group empty.
                                     const auto node = s.node("ttyUSB0", 0600);
                                     auto port = found(node, node, PortProblem::NoAccess);
                                     port.state.owner = nameOfUser(::geteuid());
                                     return std::vector{port};
                                 }},
                      FinderCase{"DeviceOpenToEverybody", false,
                                 [](MadeUpSystem& s) {
                                     const auto node = s.node("ttyUSB0", 0666);
                                     return std::vector{found(node, node)};
                                 }},
                      FinderCase{"DanglingByIdStillListed", true,
                                 [](MadeUpSystem& s) {
                                     // Nothing makes ttyUSB3, so the link leads nowhere. The port
                                     // keeps its stable name and is reported as absent with an
                                     // empty node.
                                     const auto name =
                                         s.byId("usb-FTDI_X-if00-port0", "../../ttyUSB3");
                                     return std::vector{found(name, {}, PortProblem::Absent)};
                                 }},
                      FinderCase{"ByIdToSomethingElseListedAsItIs", true,
                                 [](MadeUpSystem& s) {
                                     // The name "other" fits no serial pattern used here, so the
                                     // device is listed because of its by-id entry. The list takes
                                     // the entry as it is and reports no problem, though the node
                                     // is no terminal.
                                     const auto node = s.node("other");
                                     const auto name = s.byId("usb-odd", node);
                                     return std::vector{found(name, node)};
                                 }},
                      FinderCase{"OrderByIdThenUsbThenUartsByNumber", true,
                                 [](MadeUpSystem& s) {
                                     // Names are made out of order on purpose. By-id entries come
                                     // first, sorted by name: usb-A, although absent, before
                                     // usb-B. Then come ttyACM0 and the USB nodes by number, 2
                                     // before 10, where plain text order would put ttyUSB10 first.
                                     // UARTs end the list, again 2 before 10. ttyUSB1 has no line
                                     // of its own because usb-B already stands for it.
                                     s.node("ttyUSB1");
                                     const auto b = s.byId("usb-B", "../../ttyUSB1");
                                     const auto a = s.byId("usb-A", "../../ttyUSB9");
                                     const auto usb10 = s.node("ttyUSB10");
                                     const auto usb2 = s.node("ttyUSB2");
                                     const auto acm0 = s.node("ttyACM0");
                                     const auto s10 = s.node("ttyS10");
                                     const auto s2 = s.node("ttyS2");
                                     s.uartType("ttyS10", "4");
                                     s.uartType("ttyS2", "4");
                                     return std::vector{found(a, {}, PortProblem::Absent),
                                                        found(b, s.dev() / "ttyUSB1"),
                                                        found(acm0, acm0),
                                                        found(usb2, usb2),
                                                        found(usb10, usb10),
                                                        found(s2, s2),
                                                        found(s10, s10)};
                                 }}),
    [](const auto& info) { return std::string(info.param.label); });

// Two kinds of nothing: folders that are there but hold no device, and roots that do not exist at
// all. A missing folder must give an empty list and not an exception.
TEST(PortFinderList, NothingFoundInAnEmptyTreeOrWithoutOne) {
    MadeUpSystem system;
    EXPECT_TRUE(PortFinder(system.roots(), member(), {}).list().empty());
    const SystemRoots nowhere{system.folder() / "no-dev", system.folder() / "no-sys",
                              system.folder() / "no-cmdline"};
    EXPECT_TRUE(PortFinder(nowhere, member(), {}).list().empty());
}

// --- what a path leads to -----------------------------------------------------------------

TEST(PortFinderInspect, FollowsLinksToTheNodeAndNeedsATerminal) {
    MadeUpSystem system;
    PseudoTerminal pty;
    // The test's own pseudo-terminal: this user may open it.
    const PortFinder finder(system.roots(), currentUserFacts(), system.descriptions());

    // The link holds an absolute path that leads out of the made-up tree to the real
    // pseudo-terminal.
    const auto byId = system.byId("usb-unit", pty.slavePath());
    const PortState unit = finder.inspect(byId);
    EXPECT_EQ(unit.node, fs::path(pty.slavePath()));
    EXPECT_EQ(unit.problem, PortProblem::None);

    // A made-up node is no terminal. inspect says so, whereas list() gives the same kind of node
    // without a problem, so the two must not be taken as equal checks.
    EXPECT_EQ(finder.inspect(system.node("ttyUSB0")).problem, PortProblem::NotTerminal);
    EXPECT_EQ(finder.inspect(system.dev() / "ttyUSB7").problem, PortProblem::Absent);
    EXPECT_TRUE(finder.inspect(system.dev() / "ttyUSB7").node.empty());

    // A ttyS node without a UART is no port, whatever else it is.
    system.node("ttyS2");
    // The made-up node would be NotTerminal by itself. Expecting Absent shows that the UART's type
    // is weighed before the question whether the node is a terminal.
    system.uartType("ttyS2", "0");
    EXPECT_EQ(finder.inspect(system.dev() / "ttyS2").problem, PortProblem::Absent);
}

// A character device the kernel files under another subsystem than tty (a hand-made COM1
// to /dev/null, say) is no port: the finder says so, as the link writer and the open do.
TEST(PortFinderInspect, ACharacterDeviceOfAnotherSubsystemIsNoTerminal) {
    MadeUpSystem system;
    PseudoTerminal pty;
    const PortFinder finder(system.roots(), currentUserFacts(), {});
    struct stat st {};
    ASSERT_EQ(::stat(pty.slavePath().c_str(), &st), 0);
    // Holds the starting point: the same stat record counts as a terminal until the made-up tree
    // files the device elsewhere, so the change of the tree alone turns the answer.
    EXPECT_TRUE(isTerminalDevice(st, system.roots()));
    system.fileUnder(pty.slavePath(), "mem");
    EXPECT_FALSE(isTerminalDevice(st, system.roots()));
    // The finder was made before the tree changed, so inspect has to look the subsystem up when it
    // is called and not keep an answer from its construction.
    EXPECT_EQ(finder.inspect(pty.slavePath()).problem, PortProblem::NotTerminal);
}

// The active list says ttyS0, and in the made-up tree that name is only a link to the
// pseudo-terminal. Asking by the terminal's own path or by a by-id link must still find the
// console, so the comparison goes by device and not by name.
TEST(PortFinderInspect, TheConsoleByItsDeviceWhateverTheName) {
    MadeUpSystem system;
    PseudoTerminal pty;
    system.nodeLink("ttyS0", pty.slavePath());
    system.consoleActive("ttyS0");
    const PortFinder finder(system.roots(), currentUserFacts(), {});
    EXPECT_EQ(finder.inspect(pty.slavePath()).problem, PortProblem::Console);
    EXPECT_TRUE(isSystemConsole(pty.slavePath(), system.roots()));
    EXPECT_TRUE(isSystemConsole(system.byId("usb-x", pty.slavePath()), system.roots()));

    // The counter-check: a second pseudo-terminal is another device of the same kind and must not
    // be taken for the console.
    PseudoTerminal other;
    EXPECT_FALSE(isSystemConsole(other.slavePath(), system.roots()));
    EXPECT_EQ(finder.inspect(other.slavePath()).problem, PortProblem::None);
}

// With two by-id entries present, the one that reaches the given node must be chosen, not simply
// the first. A path that is already the stable name, a node without an entry and a path that does
// not exist all come back unchanged, so callers can use the result without a further check.
TEST(PortFinderStableName, TheByIdEntryThatReachesTheNode) {
    MadeUpSystem system;
    const auto node = system.node("ttyUSB0");
    system.node("ttyUSB1");
    system.byId("usb-other", "../../ttyUSB1");
    const auto entry = system.byId("usb-FTDI_X-port0", "../../ttyUSB0");
    const PortFinder finder(system.roots(), member(), {});

    EXPECT_EQ(finder.stableName(node), entry);
    EXPECT_EQ(finder.stableName(entry), entry);
    const auto unnamed = system.node("ttyACM0");
    EXPECT_EQ(finder.stableName(unnamed), unnamed);
    EXPECT_EQ(finder.stableName(system.dev() / "missing"), system.dev() / "missing");
}

// --- who may open a device ---------------------------------------------------------------

// An access control list as the kernel stores it in system.posix_acl_access.
struct Acl {
    // The header, version 2 as a little-endian 32-bit number. The length is given because the text
    // holds zero bytes and would otherwise end after the first one.
    std::string bytes = std::string("\x02\x00\x00\x00", 4);
    // Appends eight bytes: tag and permissions as two 16-bit halves of one number, then the id.
    // For example entry(kNamedUser, kRw, 4242) gives 0x00060002 and 0x1092, stored as 02 00 06 00
    // 92 10 00 00. The default id is the value for entries that name nobody.
    Acl& entry(std::uint16_t tag, std::uint16_t permissions, std::uint32_t id = 0xFFFFFFFF) {
        for (std::uint32_t value : {std::uint32_t(tag) | std::uint32_t(permissions) << 16, id}) {
            for (int i = 0; i < 4; ++i) {
                // Taking the bytes by shifts puts the lowest first whatever the byte order of the
                // machine.
                bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
            }
        }
        // Lets entries be chained on a temporary. Read .bytes in the same expression and copy it,
        // as the cases do, since the temporary ends with that expression.
        return *this;
    }
};

constexpr std::uint16_t kUserObj = 0x01, kNamedUser = 0x02, kGroupObj = 0x04, kNamedGroup = 0x08,
                        kMask = 0x10, kOther = 0x20;
constexpr std::uint16_t kRw = 6, kR = 4, kNone = 0;
constexpr uid_t kOwner = 1000;
constexpr gid_t kDialout = 20;

// One decision about a device that exists only as numbers. An empty acl means that the node has no
// list and the mode bits decide alone.
struct AccessCase {
    const char* label;
    mode_t mode;  // of a node owned by kOwner:kDialout
    std::string acl;
    UserFacts user;
    bool mayOpen;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.label; }

class Access : public ::testing::TestWithParam<AccessCase> {};

// The stat record is filled by hand, so no device, no change of user and no root rights are needed
// to try owners and modes.
TEST_P(Access, IsDecidedAsTheKernelDecides) {
    struct stat st {};
    st.st_mode = S_IFCHR | GetParam().mode;
    st.st_uid = kOwner;
    st.st_gid = kDialout;
    EXPECT_EQ(mayOpen(st, GetParam().acl, GetParam().user), GetParam().mayOpen);
}

// The list of a desktop's seat: the logged-in user may open the device by name.
const std::string kSeatAcl = Acl()
                                 .entry(kUserObj, kRw)
                                 .entry(kNamedUser, kRw, kUser)
                                 .entry(kGroupObj, kRw)
                                 .entry(kMask, kRw)
                                 .entry(kOther, kNone)
                                 .bytes;

// Read and write are both needed, and the first class that fits decides. OwnerWithoutWrite has
// mode 0460: the owner's 4 lacks write, and the group's 6 is not tried although the user is a
// member. In NamedUserLimitedByTheMask the entry's 6 and the mask's 4 leave 4, so write is
// missing. A matching group entry with only 4 refuses even though others have 6. The last list is
// one byte long, shorter than its header, so mode 0666 decides.
INSTANTIATE_TEST_SUITE_P(
    Nodes, Access,
    ::testing::Values(
        AccessCase{"GroupMember", 0660, "", {kUser, {kDialout}}, true},
        AccessCase{"Stranger", 0660, "", {kUser, {kOtherGroup}}, false},
        AccessCase{"Owner", 0600, "", {kOwner, {}}, true},
        AccessCase{"OwnerWithoutWrite", 0460, "", {kOwner, {kDialout}}, false},
        AccessCase{"Root", 0000, "", {0, {}}, true},
        AccessCase{"NamedUserInTheList", 0660, kSeatAcl, {kUser, {kOtherGroup}}, true},
        AccessCase{"OtherUserNotInTheList", 0660, kSeatAcl, {kUser + 1, {kOtherGroup}}, false},
        AccessCase{"NamedUserLimitedByTheMask",
                   0640,
                   Acl()
                       .entry(kUserObj, kRw)
                       .entry(kNamedUser, kRw, kUser)
                       .entry(kGroupObj, kR)
                       .entry(kMask, kR)
                       .entry(kOther, kNone)
                       .bytes,
                   {kUser, {}},
                   false},
        AccessCase{"NamedGroupInTheList",
                   0660,
                   Acl()
                       .entry(kUserObj, kRw)
                       .entry(kGroupObj, kRw)
                       .entry(kNamedGroup, kRw, kOtherGroup)
                       .entry(kMask, kRw)
                       .entry(kOther, kNone)
                       .bytes,
                   {kUser, {kOtherGroup}},
                   true},
        AccessCase{"AMatchingGroupThatDoesNotGrantRefusesEvenWhenOthersMay",
                   0646,
                   Acl()
                       .entry(kUserObj, kRw)
                       .entry(kGroupObj, kRw)
                       .entry(kNamedGroup, kR, kOtherGroup)
                       .entry(kMask, kRw)
                       .entry(kOther, kRw)
                       .bytes,
                   {kUser, {kOtherGroup}},
                   false},
        AccessCase{
            "AListThatCannotBeReadLeavesTheBits", 0666, std::string("\x01", 1), {kUser, {}}, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A device that the user may open through its access control list only (a desktop's seat
// gives the logged-in user such an entry) is no "no access".
TEST(PortFinderList, ADeviceTheUserMayOpenThroughAnAccessListIsUsable) {
    MadeUpSystem system;
    const fs::path node = system.node("ttyACM0", 0660);
    // The size is passed separately because the list contains zero bytes. File systems without
    // access lists refuse the call, and then there is nothing to test, hence the skip and not a
    // failure.
    if (::setxattr(node.c_str(), "system.posix_acl_access", kSeatAcl.data(), kSeatAcl.size(), 0) !=
        0) {
        GTEST_SKIP() << "the temporary folder keeps no access lists";
    }
    EXPECT_EQ(PortFinder(system.roots(), stranger(), {}).list(), std::vector{found(node, node)});
    // The same node for a user whom the list does not name. The mask does not matter here: no
    // entry matches, and others get nothing. The port is still listed, so front() has an element.
    EXPECT_EQ(PortFinder(system.roots(), UserFacts{kUser + 1, {kOtherGroup}}, {})
                  .list()
                  .front()
                  .state.problem,
              PortProblem::NoAccess);
}

// --- texts ------------------------------------------------------------------------------

struct DescriptionCase {
    DeviceDescription description;
    const char* text;
};

class DescriptionText : public ::testing::TestWithParam<DescriptionCase> {};

// Whatever part is missing must take its separator with it: no empty brackets and no stray comma.
TEST_P(DescriptionText, ModelThenVendorAndSerialInBrackets) {
    EXPECT_EQ(describeDevice(GetParam().description), GetParam().text);
}

// Without a model there is nothing for the brackets to follow, so vendor and serial stand alone as
// "FTDI, A1B2C3". An empty description gives an empty text.
INSTANTIATE_TEST_SUITE_P(Parts, DescriptionText,
                         ::testing::Values(DescriptionCase{kFtdi, "FT232R USB UART (FTDI, A1B2C3)"},
                                           DescriptionCase{{"FT232R USB UART", "FTDI", ""},
                                                           "FT232R USB UART (FTDI)"},
                                           DescriptionCase{{"FT232R USB UART", "", "A1B2C3"},
                                                           "FT232R USB UART (A1B2C3)"},
                                           DescriptionCase{{"Pico", "", ""}, "Pico"},
                                           DescriptionCase{{"", "FTDI", "A1B2C3"}, "FTDI, A1B2C3"},
                                           DescriptionCase{{}, ""}));

// The same state is changed step by step. The group is cleared before the owner is set, so each
// "no access" text is tested with just one of the two filled in.
TEST(ProblemText, SaysWhatStopsThePortAndWhoMayOpenIt) {
    PortState state;
    EXPECT_EQ(problemText(state), "");
    state.problem = PortProblem::Absent;
    EXPECT_EQ(problemText(state), "no such port");
    state.problem = PortProblem::NotTerminal;
    EXPECT_EQ(problemText(state), "not a serial port");
    state.problem = PortProblem::Console;
    EXPECT_EQ(problemText(state), "the system console");
    state.problem = PortProblem::NoAccess;
    state.group = "dialout";
    EXPECT_EQ(problemText(state), "no access: only the group dialout may open it");
    state.group.clear();
    state.owner = "root";
    EXPECT_EQ(problemText(state), "no access: only root may open it");
}

// --- port names -------------------------------------------------------------------------

enum class Entry { None, LinkToDevice, Dangling };

// One name, what lies in the folder under that name, and the path it must map to.
struct PathCase {
    const char* label;
    const char* name;
    Entry entry;
    const char* expected;  // "" for no path, "@" for the entry in the folder, else under dev
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

class PortPathTest : public ::testing::TestWithParam<PathCase> {};

// No dev folder is made here, so both kinds of link lead to something that does not exist.
// portPath therefore has to decide by the entry itself, without following it.
TEST_P(PortPathTest, MapsNameToFolderEntryOrSerialDevice) {
    const auto& c = GetParam();
    TempFolder folder;
    const fs::path dev = folder.path() / "dev";
    if (c.entry == Entry::LinkToDevice) {
        fs::create_symlink(dev / "ttyUSB0", folder.path() / c.name);
    } else if (c.entry == Entry::Dangling) {
        fs::create_symlink(folder.path() / "unplugged", folder.path() / c.name);
    }
    const std::string expected = c.expected;
    const fs::path path = expected == "@"  ? folder.path() / c.name
                          : expected == "" ? fs::path()
                                           : dev / expected;
    EXPECT_EQ(portPath(c.name, folder.path(), dev), path);
    // Ties the two functions together: a name is a port name exactly when portPath gives a path
    // for it.
    EXPECT_EQ(isPortName(c.name), !expected.empty());
}

// COM1 to COM7 are the valid names, and without an entry COMn falls back to ttyS(n-1), so COM7
// gives ttyS6. An entry wins over the fallback even when it dangles; otherwise an unplugged
// adapter would silently become an on-board port. An entry does not make a name valid either: COM8
// maps to nothing although a link of that name is there.
INSTANTIATE_TEST_SUITE_P(
    Names, PortPathTest,
    ::testing::Values(PathCase{"Com1Fallback", "COM1", Entry::None, "ttyS0"},
                      PathCase{"Com7Fallback", "COM7", Entry::None, "ttyS6"},
                      PathCase{"LinkWins", "COM2", Entry::LinkToDevice, "@"},
                      PathCase{"DanglingLinkNoFallback", "COM3", Entry::Dangling, "@"},
                      PathCase{"Com0", "COM0", Entry::None, ""},
                      PathCase{"Com8EvenWithEntry", "COM8", Entry::LinkToDevice, ""},
                      PathCase{"LowerCase", "com2", Entry::None, ""},
                      PathCase{"TwoDigits", "COM12", Entry::None, ""},
                      PathCase{"Empty", "", Entry::None, ""},
                      PathCase{"DevicePath", "/dev/ttyS0", Entry::None, ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
