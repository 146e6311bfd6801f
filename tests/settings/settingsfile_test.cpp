#include "settingsfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

#include "ordinaryuser.h"

namespace fs = std::filesystem;

namespace {

// Lists a case under its name rather than as a dump of its bytes.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kDefaultFile = std::string("1008000008080000A11010") + std::string(8, '\0');

ParRecordBytes toRecord(const std::string& bytes) {
    ParRecordBytes record{};
    std::memcpy(record.data(), bytes.data(), record.size());
    return record;
}

std::string toString(const ParRecordBytes& record) {
    return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsFolder : public testing::Test {
  protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "qm74-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        m_dir = name;
        m_file = m_dir / "qm74.par";
    }

    void TearDown() override {
        // Undo any read-only folder a test made, so that it can be removed.
        for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
            if (entry.is_directory()) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            }
        }
        fs::remove_all(m_dir);
    }

    // Everything under the folder, so that a left-over temporary file shows.
    std::set<std::string> contents() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
            names.insert(fs::relative(entry.path(), m_dir).string());
        }
        return names;
    }

    fs::path m_dir;
    fs::path m_file;
};

struct LoadCase {
    const char* name;
    std::string content;
    std::string record;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTest : public SettingsFolder, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, ReadsFirstThirtyBytesPaddedWith255) {
    writeFile(m_file, GetParam().content);
    const auto record = loadSettingsFile(m_file);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(toString(*record), GetParam().record);
}

const std::string kBinary = std::string("\r\n\x1A\0\xFF\x80 7", 8) + std::string(22, '\n');
const std::string kLowerCase = std::string("1ff00000080800000a10101") + std::string(7, 'z');

INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    testing::Values(LoadCase{"Default", kDefaultFile, kDefaultFile},
                    LoadCase{"Short", "1008000", "1008000" + std::string(23, '\xFF')},
                    LoadCase{"Empty", "", std::string(30, '\xFF')},
                    LoadCase{"OneByteShort", kDefaultFile.substr(0, 29),
                             kDefaultFile.substr(0, 29) + '\xFF'},
                    LoadCase{"Longer", kDefaultFile + "EXTRA\r\n", kDefaultFile},
                    LoadCase{"Binary", kBinary, kBinary},
                    LoadCase{"LowerCaseKept", kLowerCase, kLowerCase}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnreadableCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    bool needsPermissions;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class LoadFailsTest : public SettingsFolder, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(LoadFailsTest, GivesNothing) {
    if (GetParam().needsPermissions && ::geteuid() == 0) {
        // Root reads files regardless of their permissions.
        EXPECT_TRUE(passesAsOrdinaryUser());
        return;
    }
    EXPECT_FALSE(loadSettingsFile(GetParam().make(m_dir)).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailsTest,
    testing::Values(UnreadableCase{"Missing", [](const fs::path& d) { return d / "qm74.par"; },
                                   false},
                    UnreadableCase{"Folder",
                                   [](const fs::path& d) {
                                       fs::create_directory(d / "qm74.par");
                                       return d / "qm74.par";
                                   },
                                   false},
                    UnreadableCase{"NoReadPermission",
                                   [](const fs::path& d) {
                                       writeFile(d / "qm74.par", kDefaultFile);
                                       fs::permissions(d / "qm74.par", fs::perms::owner_write);
                                       return d / "qm74.par";
                                   },
                                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFolder, SaveWritesExactlyTheRecord) {
    // Zero bytes, line ends and the end-of-file byte must pass unchanged.
    const std::string bytes = std::string("7\r\n\x1A\0\xFF", 6) + std::string(24, '\0');
    ASSERT_TRUE(SaveSettings(m_file, toRecord(bytes)));
    EXPECT_EQ(readFile(m_file), bytes);
    EXPECT_EQ(contents(), std::set<std::string>{"qm74.par"});
}

TEST_F(SettingsFolder, ReservedBytesSurviveLoadAndSave) {
    const std::string reserved = std::string("\x01\xFEq\0\xFF\r\n\x1A", 8);
    writeFile(m_file, kDefaultFile.substr(0, 22) + reserved);

    auto record = loadSettingsFile(m_file);
    ASSERT_TRUE(record.has_value());
    encodeOption(*record, Option::Ch1, false);
    ASSERT_TRUE(SaveSettings(m_file, *record));

    const auto again = loadSettingsFile(m_file);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(toString(*again), kDefaultFile.substr(0, 17) + "01010" + reserved);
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

struct UnwritableCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    bool needsPermissions;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class SaveFailsTest : public SettingsFolder, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(SaveFailsTest, ReturnsFalseAndLeavesNothingBehind) {
    if (GetParam().needsPermissions && ::geteuid() == 0) {
        // Root writes into read-only folders.
        EXPECT_TRUE(passesAsOrdinaryUser());
        return;
    }
    const fs::path target = GetParam().make(m_dir);
    const auto before = contents();
    EXPECT_FALSE(SaveSettings(target, toRecord(kDefaultFile)));
    EXPECT_EQ(contents(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SaveFailsTest,
    testing::Values(
        UnwritableCase{"MissingFolder", [](const fs::path& d) { return d / "gone" / "qm74.par"; },
                       false},
        UnwritableCase{"FolderIsAFile",
                       [](const fs::path& d) {
                           writeFile(d / "plain", "x");
                           return d / "plain" / "qm74.par";
                       },
                       false},
        // The temporary file is written, then the rename fails: it must be removed again.
        UnwritableCase{"TargetIsAFolder",
                       [](const fs::path& d) {
                           fs::create_directories(d / "qm74.par" / "inside");
                           return d / "qm74.par";
                       },
                       false},
        UnwritableCase{"ReadOnlyFolder",
                       [](const fs::path& d) {
                           fs::create_directory(d / "ro");
                           fs::permissions(d / "ro", fs::perms(0555));
                           return d / "ro" / "qm74.par";
                       },
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
