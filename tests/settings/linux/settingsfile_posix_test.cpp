// The settings file cases that depend on POSIX files: permissions, the umask, symbolic
// links, and a file replaced while a reader holds it open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "../settingsfolder.h"
#include "ordinaryuser.h"
#include "settingsfile.h"

using namespace settingstest;

namespace {

TEST_F(SettingsFolder, LoadWithoutReadPermissionGivesNothing) {
    if (::geteuid() == 0) {
        // Root reads files regardless of their permissions.
        EXPECT_TRUE(passesAsOrdinaryUser());
        return;
    }
    writeFile(m_file, kDefaultFile);
    fs::permissions(m_file, fs::perms::owner_write);
    EXPECT_FALSE(loadSettingsFile(m_file).has_value());
}

TEST_F(SettingsFolder, SaveIntoReadOnlyFolderFailsAndLeavesNothingBehind) {
    if (::geteuid() == 0) {
        // Root writes into read-only folders.
        EXPECT_TRUE(passesAsOrdinaryUser());
        return;
    }
    fs::create_directory(m_dir / "ro");
    fs::permissions(m_dir / "ro", fs::perms(0555));
    const auto before = contents();
    EXPECT_FALSE(SaveSettings(m_dir / "ro" / "qm74.par", toRecord(kDefaultFile)));
    EXPECT_EQ(contents(), before);
}

TEST_F(SettingsFolder, SaveReplacesTheOldFileWholeInsteadOfRewritingIt) {
    const std::string old(50, 'J');
    writeFile(m_file, old);
    // A reader holding the old file still sees all of it: the new file took its name only.
    std::ifstream reader(m_file, std::ios::binary);

    ASSERT_TRUE(SaveSettings(m_file, toRecord(kDefaultFile)));

    EXPECT_EQ(readFile(m_file), kDefaultFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), old);
    EXPECT_EQ(contents(), std::set<std::string>{"qm74.par"});
}

// An administrator may point the settings file elsewhere; every save keeps it so.
TEST_F(SettingsFolder, SaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    fs::create_directory(m_dir / "shared");
    const fs::path target = m_dir / "shared" / "bench.par";
    writeFile(target, std::string(30, 'J'));
    fs::create_symlink(target, m_file);

    ASSERT_TRUE(SaveSettings(m_file, toRecord(kDefaultFile)));
    EXPECT_TRUE(fs::is_symlink(m_file));
    EXPECT_EQ(fs::read_symlink(m_file), target);
    EXPECT_EQ(readFile(target), kDefaultFile);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "shared"), fs::directory_iterator()), 1);
}

TEST_F(SettingsFolder, SaveKeepsPermissionsOrCreatesLikeAPlainFile) {
    const mode_t previous = ::umask(022);
    ASSERT_TRUE(SaveSettings(m_file, toRecord(kDefaultFile)));
    EXPECT_EQ(fs::status(m_file).permissions(), fs::perms(0644));

    fs::permissions(m_file, fs::perms(0640));
    ASSERT_TRUE(SaveSettings(m_file, toRecord(kDefaultFile)));
    EXPECT_EQ(fs::status(m_file).permissions(), fs::perms(0640));
    ::umask(previous);
}

}  // namespace
