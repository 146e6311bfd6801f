#include "datafolder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct FolderCase {
    const char* name;
    DataFolderFacts facts;
    std::filesystem::path expected;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

const std::filesystem::path kAppData = L"C:\\Users\\ken\\AppData\\Roaming";
const std::vector<std::filesystem::path> kProgramFiles = {L"C:\\Program Files",
                                                          L"C:\\Program Files (x86)"};

DataFolderFacts facts(const wchar_t* folder, bool writable,
                      std::filesystem::path appData = kAppData) {
    return DataFolderFacts{folder, writable, kProgramFiles, std::move(appData)};
}

class ChooseDataFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(ChooseDataFolderTest, PicksTheFolder) {
    EXPECT_EQ(chooseDataFolder(GetParam().facts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ChooseDataFolderTest,
    testing::Values(
        FolderCase{"OwnWritableFolder", facts(L"C:\\Users\\ken\\Desktop\\qm74", true),
                   L"C:\\Users\\ken\\Desktop\\qm74"},
        FolderCase{"UsbStick", facts(L"E:\\tools", true), L"E:\\tools"},
        FolderCase{"ReadOnlyFolder", facts(L"D:\\shared\\qm74", false), kAppData / L"qm74"},
        // An administrator may write under Program Files; the installed copy still does not.
        FolderCase{"InstalledWritable", facts(L"C:\\Program Files\\qm74", true),
                   kAppData / L"qm74"},
        FolderCase{"InstalledOtherCase", facts(L"c:\\PROGRAM FILES\\QM74\\bin", true),
                   kAppData / L"qm74"},
        FolderCase{"InstalledX86", facts(L"C:\\Program Files (x86)\\qm74", false),
                   kAppData / L"qm74"},
        // Only whole folder names count: this folder is not under "C:\Program Files".
        FolderCase{"NameOnlyBeginsAlike", facts(L"C:\\Program Files Tools\\qm74", true),
                   L"C:\\Program Files Tools\\qm74"},
        FolderCase{"NoAppData", facts(L"D:\\shared\\qm74", false, {}), L"D:\\shared\\qm74"}),
    [](const auto& info) { return std::string(info.param.name); });

// The Start menu starts an installed copy in its own folder, which a user may not write:
// a bare picture prefix then saves in the data folder; any other folder stays as it is.
TEST(ChooseWorkingFolder, LeavesProgramFilesForTheDataFolder) {
    const DataFolderFacts installed = facts(L"C:\\Program Files\\QM-74", false);
    EXPECT_EQ(chooseWorkingFolder(L"C:\\Program Files\\QM-74", installed), kAppData / L"qm74");
    EXPECT_EQ(chooseWorkingFolder(L"c:\\program files (x86)", installed), kAppData / L"qm74");
    EXPECT_EQ(chooseWorkingFolder(L"C:\\Users\\ken\\runs", installed), L"C:\\Users\\ken\\runs");
    EXPECT_EQ(chooseWorkingFolder(L"C:\\Program Files Tools", installed),
              L"C:\\Program Files Tools");
}

}  // namespace
