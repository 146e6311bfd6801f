/*
 * Feeds made-up facts to chooseDataFolder and compares the folder it picks, so root's cases and
 * other users' folders can be tried from any account. Each table row is copied into a
 * DataFolderFacts by the test body, and the row's name becomes the test's name. The first suite
 * varies the program's folder and the sources of a home folder, and the second fixes those and
 * varies the state of $XDG_CONFIG_HOME, checking the explanation as well as the choice.
 */
#include "datafolder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;
constexpr uid_t kRoot = 0;

struct FolderCase {
    const char* name;
    bool installed;
    bool writable;
    uid_t owner;
    // The full mode, sticky bit included. What decides is the write bits of group and others: 0755
    // & 022 is 0 and passes, 0775 & 022 is 020 and does not.
    mode_t mode;
    uid_t user;
    const char* xdgConfigHome;
    const char* home;
    const char* accountHome;
    const char* expected;
};

// GoogleTest finds this overload by the argument's type and calls it to describe a case; without
// it the struct would be printed as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class DataFolderChoice : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolderChoice, ProgramFolderOnlyForAPrivateCopyElseTheUsersOwn) {
    const FolderCase& c = GetParam();
    // The existence, owner and mode of $XDG_CONFIG_HOME are not set here and keep their defaults;
    // the suite further down sets them.
    DataFolderFacts facts;
    facts.programFolder = "/opt/qm74/bin";
    facts.installed = c.installed;
    facts.programFolderWritable = c.writable;
    facts.programFolderOwner = c.owner;
    facts.programFolderMode = c.mode;
    facts.user = c.user;
    facts.xdgConfigHome = c.xdgConfigHome;
    facts.home = c.home;
    facts.accountHome = c.accountHome;
    EXPECT_EQ(chooseDataFolder(facts), std::filesystem::path(c.expected));
}

// The program's own folder wins when the copy is not installed, is writable, belongs to the
// running user and has no write bit for group or others; most rows break one of these conditions.
// After that an absolute $XDG_CONFIG_HOME is taken, then an absolute $HOME, then the account's
// home. For example "home/x" is relative, so /home/u from the account gives /home/u/.config/qm74.
// Root with HOME=/home/u still gets /root/.config/qm74, from the account.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderChoice,
    ::testing::Values(
        // name, installed, writable, owner, mode, user, XDG_CONFIG_HOME, HOME, account home
        FolderCase{"OwnPrivateCopyWinsOverEverything", false, true, kUser, 0755, kUser, "/x/conf",
                   "/home/u", "/home/u", "/opt/qm74/bin"},
        FolderCase{"OwnFolderWithoutWriteBitsForOthers", false, true, kUser, 0700, kUser, "",
                   "/home/u", "/home/u", "/opt/qm74/bin"},
        FolderCase{"InstalledCopyNeverItsOwnFolder", true, true, kUser, 0755, kUser, "", "/home/u",
                   "/home/u", "/home/u/.config/qm74"},
        FolderCase{"GroupMayWrite", false, true, kUser, 0775, kUser, "", "/home/u", "/home/u",
                   "/home/u/.config/qm74"},
        FolderCase{"OthersMayWrite", false, true, kUser, 0777, kUser, "", "/home/u", "/home/u",
                   "/home/u/.config/qm74"},
        FolderCase{"StickySharedFolder", false, true, kOther, 01777, kUser, "", "/home/u",
                   "/home/u", "/home/u/.config/qm74"},
        FolderCase{"AnotherUsersFolder", false, true, kOther, 0755, kUser, "", "/home/u", "/home/u",
                   "/home/u/.config/qm74"},
        FolderCase{"NotWritable", false, false, kUser, 0555, kUser, "", "/home/u", "/home/u",
                   "/home/u/.config/qm74"},
        FolderCase{"XdgConfigHomeWhenSet", false, false, kRoot, 0755, kUser, "/x/conf", "/home/u",
                   "/home/u", "/x/conf/qm74"},
        FolderCase{"RelativeXdgConfigHomeIsIgnored", false, false, kRoot, 0755, kUser, "conf",
                   "/home/u", "/home/u", "/home/u/.config/qm74"},
        FolderCase{"DotRelativeXdgConfigHomeIsIgnored", false, false, kRoot, 0755, kUser, "./conf",
                   "/home/u", "/home/u", "/home/u/.config/qm74"},
        FolderCase{"XdgConfigHomeEvenWithoutHome", false, false, kRoot, 0755, kUser, "/x/conf", "",
                   "", "/x/conf/qm74"},
        FolderCase{"AccountHomeWhenHomeUnset", false, false, kRoot, 0755, kUser, "", "", "/home/u",
                   "/home/u/.config/qm74"},
        FolderCase{"RelativeHomeIsNoHome", false, false, kRoot, 0755, kUser, "", "home/x",
                   "/home/u", "/home/u/.config/qm74"},
        FolderCase{"NoHomeAtAllIsNeverTheProgramFolder", false, false, kRoot, 0755, kUser, "", "",
                   "", "/.config/qm74"},
        // Root: the system's program folder is never used, nor a user's folders that sudo
        // kept in the environment.
        FolderCase{"RootRunningTheInstalledProgram", true, true, kRoot, 0755, kRoot, "", "/root",
                   "/root", "/root/.config/qm74"},
        FolderCase{"RootWithTheUsersEnvironment", true, true, kRoot, 0755, kRoot, "/home/u/.config",
                   "/home/u", "/root", "/root/.config/qm74"},
        FolderCase{"RootRunningAUsersBuildTree", false, true, kUser, 0755, kRoot, "", "/home/u",
                   "/root", "/root/.config/qm74"},
        FolderCase{"RootsOwnBuildTree", false, true, kRoot, 0755, kRoot, "", "/root", "/root",
                   "/opt/qm74/bin"}),
    [](const auto& info) { return std::string(info.param.name); });

struct XdgCase {
    const char* name;
    bool exists;
    uid_t owner;
    mode_t mode;
    const char* expected;
    const char* why;  // what standard error says, empty for nothing
};

// Same purpose as the overload above: a failing case is shown by its name.
void PrintTo(const XdgCase& c, std::ostream* out) { *out << c.name; }

class XdgConfigHome : public ::testing::TestWithParam<XdgCase> {};

// $XDG_CONFIG_HOME is held to the rule of the program's own folder: the user's own, with
// no group or other write bit; else the default under the home folder, and why.
TEST_P(XdgConfigHome, IsUsedOnlyWhenItIsTheUsersOwn) {
    const XdgCase& c = GetParam();
    DataFolderFacts facts;
    facts.programFolder = "/usr/bin";
    // An installed copy may not use its own folder, so the choice is left between $XDG_CONFIG_HOME
    // and the home folder.
    facts.installed = true;
    facts.user = kUser;
    facts.xdgConfigHome = "/x/conf";
    facts.xdgConfigHomeExists = c.exists;
    facts.xdgConfigHomeOwner = c.owner;
    facts.xdgConfigHomeMode = c.mode;
    facts.home = "/home/u";
    facts.accountHome = "/home/u";
    // Starts empty, so in the accepted cases the comparison below also proves that nothing was
    // written to it.
    std::string why;
    EXPECT_EQ(chooseDataFolder(facts, &why), std::filesystem::path(c.expected));
    EXPECT_EQ(why, c.why);
}

// The row for a folder that does not exist has owner 0, which is not the user, and is still
// accepted: owner and mode count only for a folder that is there. SharedSticky breaks both rules,
// since root owns it and 01777 & 022 is 022, and its text names the owner, so ownership is
// reported ahead of the write bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, XdgConfigHome,
    ::testing::Values(XdgCase{"TheUsersOwn", true, kUser, 0700, "/x/conf/qm74", ""},
                      XdgCase{"OthersMayRead", true, kUser, 0755, "/x/conf/qm74", ""},
                      XdgCase{"NotThereYetIsMadeTheUsersOwn", false, 0, 0, "/x/conf/qm74", ""},
                      XdgCase{"AnotherUsers", true, kOther, 0700, "/home/u/.config/qm74",
                              "$XDG_CONFIG_HOME (/x/conf) is not used: another user owns it; using "
                              "/home/u/.config/qm74"},
                      XdgCase{
                          "GroupMayWrite", true, kUser, 0770, "/home/u/.config/qm74",
                          "$XDG_CONFIG_HOME (/x/conf) is not used: others may write in it; using "
                          "/home/u/.config/qm74"},
                      XdgCase{"SharedSticky", true, kRoot, 01777, "/home/u/.config/qm74",
                              "$XDG_CONFIG_HOME (/x/conf) is not used: another user owns it; using "
                              "/home/u/.config/qm74"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
