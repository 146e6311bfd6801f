/*
 * Checks how COM names are linked to devices in a data folder, unlinked again, and described to
 * the user. The fixture starts with COM1 as a dangling link, so a refused change can be told from
 * a successful one by what COM1 holds afterwards. Devices are real pseudo-terminals placed in a
 * made-up system tree, and each PortFinder reads that tree. The last tests need no device: they
 * build the result of whereComLeads by hand and compare the tooltip and the ports line with exact
 * texts.
 */
#include "portlink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <thread>

#include "madeupsystem.h"
#include "pseudoterminal.h"

namespace fs = std::filesystem;

namespace {

// Serves both as user id and as group id, for the child process and for the ordinary user of the
// last access test.
constexpr uid_t kNobody = 65534;

// Read in binary so the comparison before and after a refusal is byte for byte. A file that cannot
// be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Sorted because a directory iterator promises no order. Hidden names are included, so a temporary
// link left behind under any name would show up.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `action` where `folder` may not be written: read-only to this user, or, for root,
// who writes anywhere, in a child process that has become nobody.
std::pair<bool, std::string> withoutWriteAccess(const fs::path& folder,
                                                const std::function<LinkResult()>& action) {
    // Set before the fork, so parent and child see the same read-only folder.
    fs::permissions(folder, fs::perms(0555));
    std::pair<bool, std::string> outcome;
    if (::geteuid() != 0) {
        const LinkResult result = action();
        outcome = {result.done, result.message};
    } else {
        int fds[2];
        // The child works on a copy of the memory, so its result has to travel back: the message
        // through this pipe, and the success flag as the exit status.
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // The group has to go first: once the user id is given up, the process may no longer
            // change its group. Status 3 is kept for a failure here, apart from 0 and 1, which
            // report the action's own result.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                ::_exit(3);
            }
            const LinkResult result = action();
            // After this the child leaves by _exit, which runs no exit handlers and does not
            // return into the test framework, so the parent alone goes on with the tests and
            // cleans up.
            [[maybe_unused]] auto n = ::write(fds[1], result.message.data(), result.message.size());
            ::_exit(result.done ? 0 : 1);
        }
        ::close(fds[1]);
        char buffer[512];
        ssize_t got;
        // Ends when read returns 0, which needs every writing end closed. That is why the parent
        // closes its own copy of fds[1] first; with it open the loop would wait for ever.
        while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
            outcome.second.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "could not become nobody";
        outcome.first = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Gives the owner write access again, without which the entries could not be removed when the
    // temporary folder is cleaned up.
    fs::permissions(folder, fs::perms(0700));
    return outcome;
}

// A made-up system, an otherwise empty data folder and one real terminal, made afresh for each
// test.
class PortLink : public ::testing::Test {
  protected:
    void SetUp() override {
        // Where the old link leads; it must stay so whenever a change is refused.
        fs::create_symlink(m_system.dev() / "serial/by-id/usb-old", com1());
    }
    fs::path com1() const { return m_data.path() / "COM1"; }
    // Judges access as the user running the tests, who may open the pseudo-terminal that the
    // fixture made.
    PortFinder finder() const {
        return PortFinder(m_system.roots(), currentUserFacts(), m_system.descriptions());
    }

    MadeUpSystem m_system;
    TempFolder m_data;
    PseudoTerminal m_pty;
};

// Replaces COM1 two hundred times while a second thread keeps looking at it. Removing the old link
// and then making the new one would leave a moment without COM1, which the reader is there to
// catch.
TEST_F(PortLink, ReplacesTheLinkAtomically) {
    const auto other = m_system.byId("usb-unit-port0", m_pty.slavePath());
    const PortFinder ports = finder();

    // A reader that looks all the while never finds COM1 missing.
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (!done) {
            std::error_code ec;
            // symlink_status looks at the link and does not follow it, so the dangling link of the
            // start counts as present and only a missing or replaced entry is counted.
            if (fs::symlink_status(com1(), ec).type() != fs::file_type::symlink) {
                ++missing;
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Odd rounds pass the by-id name and even rounds the bare node, so both ways through
        // linkPort are tried under the reader's eyes.
        ASSERT_TRUE(
            linkPort(m_data.path(), "COM1", i % 2 ? other : fs::path(m_pty.slavePath()), ports)
                .done);
    }
    // Has to come before join, since the reader leaves its loop only when it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(missing, 0);

    // Both choices lead to the same pseudo-terminal, under its stable name.
    EXPECT_EQ(fs::read_symlink(com1()), other);
    // No helper entry from any of the rounds may remain beside the link.
    EXPECT_EQ(entriesOf(m_data.path()), std::vector<std::string>{"COM1"});
}

// Given the bare node, linkPort writes the by-id name into the link and says so in the flag and
// the message. Given the by-id name itself it has nothing to exchange: the flag stays false and
// the message has no bracketed addition.
TEST_F(PortLink, ANodeWithAStableNameIsLinkedUnderThatName) {
    const auto stable =
        m_system.byId("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", m_pty.slavePath());
    const LinkResult result = linkPort(m_data.path(), "COM1", m_pty.slavePath(), finder());
    ASSERT_TRUE(result.done) << result.message;
    EXPECT_TRUE(result.stableNameUsed);
    EXPECT_EQ(result.target, stable);
    EXPECT_EQ(result.message,
              "COM1 → " + stable.string() + " (the stable name of " + m_pty.slavePath() + ")");
    EXPECT_EQ(fs::read_symlink(com1()), stable);

    const LinkResult again = linkPort(m_data.path(), "COM2", stable, finder());
    ASSERT_TRUE(again.done);
    EXPECT_FALSE(again.stableNameUsed);
    EXPECT_EQ(again.message, "COM2 → " + stable.string());
    EXPECT_EQ(fs::read_symlink(m_data.path() / "COM2"), stable);
}

// No by-id entry is made for the terminal here, so the link holds the node's own path.
TEST_F(PortLink, ADeviceWithoutOneIsLinkedAsItIs) {
    const LinkResult result = linkPort(m_data.path(), "COM7", m_pty.slavePath(), finder());
    ASSERT_TRUE(result.done) << result.message;
    EXPECT_FALSE(result.stableNameUsed);
    EXPECT_EQ(result.message, "COM7 → " + m_pty.slavePath());
    EXPECT_EQ(fs::read_symlink(m_data.path() / "COM7"), fs::path(m_pty.slavePath()));
}

// A situation in which linking must be refused, and the end of the message it must produce.
struct RefusalCase {
    const char* label;
    // Makes the situation; returns the device to link as COM1.
    std::function<fs::path(MadeUpSystem&, const PseudoTerminal&, const fs::path& data)> make;
    // Only the end is compared because the start of the message can contain paths that differ from
    // run to run.
    const char* reason;  // how the message ends
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

// Adds a parameter to the existing fixture, so the dangling COM1 made by SetUp is there before a
// case's make function runs and may be replaced by it.
class LinkRefusal : public PortLink, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LinkRefusal, LeavesTheEntryAsItWasAndSaysWhy) {
    const fs::path device = GetParam().make(m_system, m_pty, m_data.path());
    std::error_code ec;
    // Taken after make, which may have put a file or a folder in the link's place. The link is not
    // followed, so its own type is recorded.
    const auto before = fs::symlink_status(com1(), ec).type();
    // A plain file is remembered by its text and a link by its target. For a folder read_symlink
    // fails and gives an empty path both times, so there the type carries the comparison.
    const std::string contents =
        before == fs::file_type::regular ? readFile(com1()) : fs::read_symlink(com1(), ec).string();

    const LinkResult result = linkPort(m_data.path(), "COM1", device, finder());
    EXPECT_FALSE(result.done);
    const std::string reason = GetParam().reason;
    // Guards the next line: with a message shorter than the reason, the unsigned difference would
    // wrap around and substr would throw.
    ASSERT_GE(result.message.size(), reason.size()) << result.message;
    EXPECT_EQ(result.message.substr(result.message.size() - reason.size()), reason)
        << result.message;
    EXPECT_EQ(fs::symlink_status(com1(), ec).type(), before);
    EXPECT_EQ(
        before == fs::file_type::regular ? readFile(com1()) : fs::read_symlink(com1(), ec).string(),
        contents);
    // No half-made link is left beside it.
    EXPECT_EQ(entriesOf(m_data.path()), std::vector<std::string>{"COM1"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkRefusal,
    ::testing::Values(
        RefusalCase{"NoSuchDevice",
                    [](MadeUpSystem& s, const PseudoTerminal&, const fs::path&) {
                        return s.dev() / "ttyUSB9";
                    },
                    ": No such file or directory"},
        RefusalCase{"PlainFile",
                    [](MadeUpSystem& s, const PseudoTerminal&, const fs::path&) {
                        return s.node("ttyUSB0");
                    },
                    ": not a terminal device"},
        RefusalCase{"CharacterDeviceOfAnotherKind",
                    [](MadeUpSystem& s, const PseudoTerminal& pty, const fs::path&) {
                        // The kernel files the device under another subsystem than tty.
                        s.fileUnder(pty.slavePath(), "mem");
                        return fs::path(pty.slavePath());
                    },
                    ": not a terminal device"},
        RefusalCase{"TheSystemConsole",
                    [](MadeUpSystem& s, const PseudoTerminal& pty, const fs::path&) {
                        // The console is known as ttyS0, but the device is handed over under its
                        // pseudo-terminal path, so a comparison of names would let it through.
                        s.nodeLink("ttyS0", pty.slavePath());
                        s.consoleActive("ttyS0");
                        return fs::path(pty.slavePath());
                    },
                    ": it is the system console"},
        RefusalCase{"TheConsoleOfTheCommandLineByItsStableName",
                    [](MadeUpSystem& s, const PseudoTerminal& pty, const fs::path&) {
                        s.nodeLink("ttyS0", pty.slavePath());
                        s.commandLine("console=ttyS0,115200n8");
                        // The longest way to the console: the by-id link leads to the terminal,
                        // ttyS0 leads to the same one, and only the command line names ttyS0, with
                        // options after the comma.
                        return s.byId("usb-console", pty.slavePath());
                    },
                    ": it is the system console"},
        RefusalCase{"AnEntryThatIsNoLink",
                    [](MadeUpSystem&, const PseudoTerminal& pty, const fs::path& data) {
                        // The link from SetUp has to go first. Opening COM1 for writing would
                        // otherwise follow it and write to its target, and no plain file would
                        // stand under this name.
                        fs::remove(data / "COM1");
                        std::ofstream(data / "COM1") << "notes of the user\n";
                        return fs::path(pty.slavePath());
                    },
                    "/COM1 is not a symbolic link; it is left as it is"},
        RefusalCase{"AFolderOfThatName",
                    [](MadeUpSystem&, const PseudoTerminal& pty, const fs::path& data) {
                        fs::remove(data / "COM1");
                        fs::create_directory(data / "COM1");
                        return fs::path(pty.slavePath());
                    },
                    "/COM1 is not a symbolic link; it is left as it is"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PortLink, AFolderThatCannotBeWrittenIsAClearFailure) {
    const std::string device = m_pty.slavePath();
    const fs::path data = m_data.path();
    const SystemRoots roots = m_system.roots();
    // The finder is made inside the action, so the facts about the user are read after the child
    // has become nobody and fit the process that does the linking.
    const auto [done, message] = withoutWriteAccess(data, [&] {
        return linkPort(data, "COM1", device, PortFinder(roots, currentUserFacts(), {}));
    });
    EXPECT_FALSE(done);
    // The message names the folder and not the link, since the missing right is the one to write
    // in the folder.
    EXPECT_EQ(message,
              "cannot link COM1: cannot write in " + data.string() + ": Permission denied");
    EXPECT_EQ(fs::read_symlink(com1()), m_system.dev() / "serial/by-id/usb-old");
    EXPECT_EQ(entriesOf(data), std::vector<std::string>{"COM1"});
}

// A missing entry counts as success, so unlinking twice is harmless. An entry that is a plain file
// is refused and keeps its text. COM8 is refused although nothing lies there, because it is no
// port name.
TEST_F(PortLink, UnlinkRemovesOnlyALink) {
    const LinkResult removed = unlinkPort(m_data.path(), "COM1");
    EXPECT_TRUE(removed.done);
    // Asks about the link itself. Following it would report "missing" even before the unlink, as
    // its target never existed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(com1())));
    // Nothing to remove is no failure.
    EXPECT_TRUE(unlinkPort(m_data.path(), "COM1").done);

    std::ofstream(m_data.path() / "COM2") << "notes\n";
    const LinkResult refused = unlinkPort(m_data.path(), "COM2");
    EXPECT_FALSE(refused.done);
    EXPECT_EQ(refused.message, "cannot unlink COM2: " + (m_data.path() / "COM2").string() +
                                   " is not a symbolic link; it is left as it is");
    EXPECT_EQ(readFile(m_data.path() / "COM2"), "notes\n");
    EXPECT_FALSE(unlinkPort(m_data.path(), "COM8").done);
}

TEST_F(PortLink, UnlinkInAFolderThatCannotBeWrittenFails) {
    const fs::path data = m_data.path();
    const auto [done, message] = withoutWriteAccess(data, [&] { return unlinkPort(data, "COM1"); });
    EXPECT_FALSE(done);
    EXPECT_EQ(message,
              "cannot unlink COM1: cannot write in " + data.string() + ": Permission denied");
    // The folder stays readable throughout, and the link must still be in it after the refusal.
    EXPECT_TRUE(fs::is_symlink(com1()));
}

// --- where COMn leads -------------------------------------------------------------------

TEST_F(PortLink, WhereComLeadsFollowsTheEntryOrFallsBackToTtyS) {
    // This finder is used for every lead below although the tree is added to later, so it has to
    // read devices and descriptions when asked.
    const PortFinder ports = finder();
    const ComLead dangling = whereComLeads("COM1", m_data.path(), ports);
    EXPECT_TRUE(dangling.linked);
    EXPECT_EQ(dangling.target, m_system.dev() / "serial/by-id/usb-old");
    EXPECT_EQ(dangling.state.problem, PortProblem::Absent);

    const ComLead fallback = whereComLeads("COM3", m_data.path(), ports);
    EXPECT_FALSE(fallback.linked);
    // COM3 has no entry, so the number less one gives ttyS2. No such node was made, hence Absent,
    // and linked stays false to mark the fallback.
    EXPECT_EQ(fallback.target, m_system.dev() / "ttyS2");
    EXPECT_EQ(fallback.state.problem, PortProblem::Absent);

    // A relative link leads from the data folder.
    m_system.describe(fs::path(m_pty.slavePath()).filename().string(), {"QM-74", "", ""});
    const auto byId = m_system.byId("usb-unit", m_pty.slavePath());
    // The link text is relative here, and the target is expected as the absolute by-id path. It
    // has to be resolved from the folder that holds the link; the working directory of the process
    // would lead elsewhere.
    fs::create_symlink(byId.lexically_relative(m_data.path()), m_data.path() / "COM4");
    const ComLead unit = whereComLeads("COM4", m_data.path(), ports);
    EXPECT_TRUE(unit.linked);
    EXPECT_EQ(unit.target, byId);
    EXPECT_EQ(unit.state.node, fs::path(m_pty.slavePath()));
    EXPECT_EQ(unit.state.problem, PortProblem::None);
    EXPECT_EQ(unit.state.description.model, "QM-74");
    // A lead belongs to a found port when the names agree or when both reach the same node.
    // "/elsewhere" matches by the node alone, while the fallback to ttyS2 shares neither.
    EXPECT_TRUE(leadsTo(unit, FoundPort{byId, unit.state}));
    EXPECT_TRUE(leadsTo(unit, FoundPort{"/elsewhere", unit.state}));
    EXPECT_FALSE(leadsTo(fallback, FoundPort{byId, unit.state}));
    // The dangling link still leads to its absent device, by name.
    EXPECT_TRUE(leadsTo(dangling, FoundPort{m_system.dev() / "serial/by-id/usb-old", {}}));

    // An entry that is no link is the port itself.
    std::ofstream(m_data.path() / "COM5") << "";
    // A plain file under the name is not followed anywhere: the target is the entry itself, and
    // opening it would give no terminal.
    const ComLead plain = whereComLeads("COM5", m_data.path(), ports);
    EXPECT_EQ(plain.target, m_data.path() / "COM5");
    EXPECT_EQ(plain.state.problem, PortProblem::NotTerminal);
}

// A device of root's own group is no group to join: every text that says what stops the
// port (the menu's and --ports' line, the tooltip and --link's note) says that only root
// may open it.
TEST_F(PortLink, ADeviceOfTheGroupRootIsOnlyRootsToOpen) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a device to root's group";
    }
    // Owner root, group root and mode 0660 leave nothing for others, so the user made below, who
    // is in neither, is refused.
    ASSERT_EQ(::chown(m_pty.slavePath().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(m_pty.slavePath().c_str(), 0660), 0);
    fs::create_symlink(m_pty.slavePath(), m_data.path() / "COM2");
    const PortFinder ordinaryUser(m_system.roots(), UserFacts{kNobody, {kNobody}}, {});

    const ComLead lead = whereComLeads("COM2", m_data.path(), ordinaryUser);
    EXPECT_EQ(lead.state.problem, PortProblem::NoAccess);
    // The group is left empty on purpose of the rule above, and the text then falls back to naming
    // the owner.
    EXPECT_EQ(lead.state.group, "");
    EXPECT_EQ(leadText(lead), "COM2 → " + m_pty.slavePath() + ": no access: only root may open it");
    EXPECT_EQ(portsLine(lead),
              "COM2 → " + m_pty.slavePath() + ": no access: only root may open it");
}

// --- the texts of where COMn leads ----------------------------------------------------------

struct LeadTextCase {
    const char* label;
    ComLead lead;
    const char* tooltip;
    const char* portsLine;
};

void PrintTo(const LeadTextCase& c, std::ostream* os) { *os << c.label; }

// Fills the members in the order in which ComLead and PortState declare them; a change of that
// order has to be followed here.
ComLead lead(const char* name, bool linked, const char* target, const char* node,
             PortProblem problem, DeviceDescription description = {}, const char* group = "",
             const char* owner = "") {
    return ComLead{name, linked, target, PortState{node, problem, group, owner, description}};
}

const char* const kFtdiById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

class LeadTexts : public ::testing::TestWithParam<LeadTextCase> {};

// Both functions work from the lead alone, so the paths need not exist and the texts can be
// written out in full.
TEST_P(LeadTexts, SayWhereComLeadsAndWhatStopsIt) {
    EXPECT_EQ(leadText(GetParam().lead), GetParam().tooltip);
    EXPECT_EQ(portsLine(GetParam().lead), GetParam().portsLine);
}

// The tooltip gives description and node and leaves out the by-id name when the device is there.
// The ports line gives the target, then the node in brackets if it differs, then the description.
// Only the ports line marks a fallback with "(no link)". A problem follows a colon in the tooltip,
// but a comma in the ports line when a description stands before it, as the NoAccess case shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeadTexts,
    ::testing::Values(
        LeadTextCase{"AdapterByItsStableName",
                     lead("COM1", true, kFtdiById, "/dev/ttyUSB0", PortProblem::None,
                          {"FT232R USB UART", "FTDI", "A1B2C3"}),
                     "COM1 → FT232R USB UART (FTDI, A1B2C3), /dev/ttyUSB0",
                     "COM1 → /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 "
                     "(/dev/ttyUSB0): FT232R USB UART (FTDI, A1B2C3)"},
        LeadTextCase{"FallbackWithoutAUart",
                     lead("COM3", false, "/dev/ttyS2", "/dev/ttyS2", PortProblem::Absent),
                     "COM3 → /dev/ttyS2: no such port",
                     "COM3 → /dev/ttyS2 (no link): no such port"},
        LeadTextCase{"FallbackMissing", lead("COM7", false, "/dev/ttyS6", "", PortProblem::Absent),
                     "COM7 → /dev/ttyS6: no such port",
                     "COM7 → /dev/ttyS6 (no link): no such port"},
        LeadTextCase{"FallbackToTheConsole",
                     lead("COM1", false, "/dev/ttyS0", "/dev/ttyS0", PortProblem::Console),
                     "COM1 → /dev/ttyS0: the system console",
                     "COM1 → /dev/ttyS0 (no link): the system console"},
        LeadTextCase{"AdapterUnplugged", lead("COM2", true, kFtdiById, "", PortProblem::Absent),
                     "COM2 → /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0: no "
                     "such port",
                     "COM2 → /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0: no "
                     "such port"},
        LeadTextCase{"NoAccess",
                     lead("COM4", true, "/dev/ttyACM0", "/dev/ttyACM0", PortProblem::NoAccess,
                          {"Pico", "Raspberry Pi", ""}, "dialout"),
                     "COM4 → Pico (Raspberry Pi), /dev/ttyACM0: no access: only the group "
                     "dialout may open it",
                     "COM4 → /dev/ttyACM0: Pico (Raspberry Pi), no access: only the group "
                     "dialout may open it"},
        LeadTextCase{"PseudoTerminalWithoutDescription",
                     lead("COM5", true, "/dev/pts/3", "/dev/pts/3", PortProblem::None),
                     "COM5 → /dev/pts/3", "COM5 → /dev/pts/3"},
        LeadTextCase{
            "NotASerialPort",
            lead("COM6", true, "/home/u/notes.txt", "/home/u/notes.txt", PortProblem::NotTerminal),
            "COM6 → /home/u/notes.txt: not a serial port",
            "COM6 → /home/u/notes.txt: not a serial port"}),
    [](const auto& info) { return std::string(info.param.label); });

// The overload for a found port starts with the port's name where the other starts with "COMn →".
// The node is added in brackets only when there is one and it differs from the name: ttyS0 is not
// repeated, and the unplugged adapter gets no empty brackets.
TEST(PortsLine, ADeviceNoComLeadsToInTheSameForm) {
    FoundPort port{kFtdiById,
                   PortState{"/dev/ttyUSB0", PortProblem::None, "", "", {"FT232R", "FTDI", "X"}}};
    EXPECT_EQ(portsLine(port), std::string(kFtdiById) + " (/dev/ttyUSB0): FT232R (FTDI, X)");
    EXPECT_EQ(portsLine(FoundPort{"/dev/ttyS0",
                                  PortState{"/dev/ttyS0", PortProblem::Console, "", "", {}}}),
              "/dev/ttyS0: the system console");
    EXPECT_EQ(portsLine(FoundPort{kFtdiById, PortState{"", PortProblem::Absent, "", "", {}}}),
              std::string(kFtdiById) + ": no such port");
}

}  // namespace
