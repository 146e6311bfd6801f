/*
 * Runs loadSettingsFile and SaveSettings against real files in the temporary folder that the
 * SettingsFolder fixture provides for each test. Loading must give the first 30 bytes of a file
 * unchanged, padded if the file is shorter, and nothing at all if it cannot be read. Saving must
 * put exactly the record under the target name or return false, and in both cases leave no other
 * file behind, which comparing contents() reveals.
 */
#include "settingsfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "settingsfolder.h"

using namespace settingstest;

namespace {

// Lists a case under its name rather than as a dump of its bytes.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct LoadCase {
    const char* name;
    std::string content;
    std::string record;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Joins the temporary folder with the parameter interface. WithParamInterface is used because the
// fixture already derives from testing::Test, which TestWithParam would bring in a second time.
class LoadTest : public SettingsFolder, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, ReadsFirstThirtyBytesPaddedWith255) {
    writeFile(m_file, GetParam().content);
    const auto record = loadSettingsFile(m_file);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(toString(*record), GetParam().record);
}

// The length 8 is spelled out because the literal contains a zero byte, at which the string would
// otherwise end. With 22 line feeds it makes 30 bytes. Reading in text mode on Windows would alter
// the line ends and stop at 0x1A.
const std::string kBinary = std::string("\r\n\x1A\0\xFF\x80 7", 8) + std::string(22, '\n');
const std::string kLowerCase = std::string("1ff00000080800000a10101") + std::string(7, 'z');

// A file of 7 bytes gets 23 bytes of 255, and an empty one still loads, as 30 of them. Being short
// is thus not a failure, and surplus bytes after the thirtieth are ignored.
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
    // A function and not a finished path, because the folder does not exist until SetUp runs for
    // the test.
    std::function<fs::path(const fs::path& dir)> make;
};

class LoadFailsTest : public SettingsFolder, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(LoadFailsTest, GivesNothing) {
    EXPECT_FALSE(loadSettingsFile(GetParam().make(m_dir)).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailsTest,
    testing::Values(UnreadableCase{"Missing", [](const fs::path& d) { return d / "qm74.par"; }},
                    UnreadableCase{"Folder",
                                   [](const fs::path& d) {
                                       // The path exists here but is a folder, so a check for
                                       // existence alone would not be enough.
                                       fs::create_directory(d / "qm74.par");
                                       return d / "qm74.par";
                                   }}),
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
    // Changing one option between load and save shows that the untouched bytes are carried along:
    // the options "11010" become "01010", and the eight bytes from 22 on come back as they were.
    encodeOption(*record, Option::Ch1, false);
    ASSERT_TRUE(SaveSettings(m_file, *record));

    const auto again = loadSettingsFile(m_file);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(toString(*again), kDefaultFile.substr(0, 17) + "01010" + reserved);
}

TEST_F(SettingsFolder, SaveReplacesAnExistingFileWhole) {
    // The old file is longer than a record, so overwriting it without truncation would leave 20 of
    // its bytes at the end.
    writeFile(m_file, std::string(50, 'J'));
    ASSERT_TRUE(SaveSettings(m_file, toRecord(kDefaultFile)));
    EXPECT_EQ(readFile(m_file), kDefaultFile);
    EXPECT_EQ(contents(), std::set<std::string>{"qm74.par"});
}

struct UnwritableCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
};

class SaveFailsTest : public SettingsFolder, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(SaveFailsTest, ReturnsFalseAndLeavesNothingBehind) {
    const fs::path target = GetParam().make(m_dir);
    // Taken after make has run, since make may itself create files or folders that must not count
    // as left behind.
    const auto before = contents();
    EXPECT_FALSE(SaveSettings(target, toRecord(kDefaultFile)));
    EXPECT_EQ(contents(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SaveFailsTest,
    testing::Values(
        UnwritableCase{"MissingFolder", [](const fs::path& d) { return d / "gone" / "qm74.par"; }},
        UnwritableCase{"FolderIsAFile",
                       [](const fs::path& d) {
                           // A regular file stands where the path needs a folder, so nothing can
                           // be created below it.
                           writeFile(d / "plain", "x");
                           return d / "plain" / "qm74.par";
                       }},
        // The temporary file is written, then the rename fails: it must be removed again.
        UnwritableCase{"TargetIsAFolder",
                       [](const fs::path& d) {
                           // The folder inside keeps the target from being empty, so putting a
                           // file in its place cannot succeed.
                           fs::create_directories(d / "qm74.par" / "inside");
                           return d / "qm74.par";
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
