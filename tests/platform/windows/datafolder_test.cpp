#include "datafolder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct FolderCase {
    const char* name;
    DataFolderFacts facts;
    std::filesystem::path expected;
    const char* why;  // why the program's folder is not used; "" when it is
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

const std::filesystem::path kAppData = L"C:\\Users\\ken\\AppData\\Roaming";
const std::vector<std::filesystem::path> kProgramFiles = {L"C:\\Program Files",
                                                          L"C:\\Program Files (x86)"};

// What the folder's descriptor and drive say, as flags.
enum FolderFlags : unsigned {
    kWritable = 1,
    kOwned = 2,
    kOthersWrite = 4,
    kRemoteDrive = 8,
    kOwn = kWritable | kOwned,  // a folder of the user's own
};

DataFolderFacts facts(const wchar_t* folder, unsigned flags,
                      std::filesystem::path appData = kAppData) {
    DataFolderFacts made{folder, (flags & kWritable) != 0, kProgramFiles, std::move(appData)};
    made.programFolderOwnedByUser = (flags & kOwned) != 0;
    made.othersMayWriteProgramFolder = (flags & kOthersWrite) != 0;
    made.programFolderOnRemoteDrive = (flags & kRemoteDrive) != 0;
    return made;
}

class ChooseDataFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(ChooseDataFolderTest, PicksTheFolderAndSaysWhy) {
    std::string why;
    EXPECT_EQ(chooseDataFolder(GetParam().facts, &why), GetParam().expected);
    EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ChooseDataFolderTest,
    testing::Values(
        FolderCase{"OwnFolder", facts(L"C:\\Users\\ken\\Desktop\\qm74", kOwn),
                   L"C:\\Users\\ken\\Desktop\\qm74", ""},
        FolderCase{"UsbStick", facts(L"E:\\tools", kOwn), L"E:\\tools", ""},
        FolderCase{"ReadOnlyFolder", facts(L"D:\\shared\\qm74", kOwned), kAppData / L"qm74",
                   "you may not write in it"},
        // A zip copy on a team folder or a folder a group may write: one settings file and one
        // port list for every user and machine.
        FolderCase{"OthersMayWrite", facts(L"D:\\team\\qm74", kOwn | kOthersWrite),
                   kAppData / L"qm74", "others may write in it"},
        FolderCase{"AnotherOwner", facts(L"D:\\tools\\qm74", kWritable), kAppData / L"qm74",
                   "another user owns it"},
        FolderCase{"UncShare", facts(L"\\\\lab-server\\tools\\qm74", kOwn), kAppData / L"qm74",
                   "it is on a network share"},
        FolderCase{"LongUncShare", facts(L"\\\\?\\UNC\\lab-server\\tools\\qm74", kOwn),
                   kAppData / L"qm74", "it is on a network share"},
        FolderCase{"MappedDrive", facts(L"N:\\tools\\qm74", kOwn | kRemoteDrive),
                   kAppData / L"qm74", "it is on a network share"},
        FolderCase{"LongLocalPath", facts(L"\\\\?\\C:\\Users\\ken\\qm74", kOwn),
                   L"\\\\?\\C:\\Users\\ken\\qm74", ""},
        // An administrator may write under Program Files; the installed copy still does not.
        FolderCase{"InstalledWritable", facts(L"C:\\Program Files\\qm74", kOwn), kAppData / L"qm74",
                   "it holds an installed copy"},
        FolderCase{"InstalledOtherCase", facts(L"c:\\PROGRAM FILES\\QM74\\bin", kOwn),
                   kAppData / L"qm74", "it holds an installed copy"},
        FolderCase{"InstalledX86", facts(L"C:\\Program Files (x86)\\qm74", 0), kAppData / L"qm74",
                   "it holds an installed copy"},
        // Only whole folder names count: this folder is not under "C:\Program Files".
        FolderCase{"NameOnlyBeginsAlike", facts(L"C:\\Program Files Tools\\qm74", kOwn),
                   L"C:\\Program Files Tools\\qm74", ""},
        FolderCase{"NoAppData", facts(L"D:\\shared\\qm74", kOthersWrite, {}), L"D:\\shared\\qm74",
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The Start menu starts an installed copy in its own folder, which a user may not write:
// a bare picture prefix then saves in the data folder; any other folder stays as it is.
TEST(ChooseWorkingFolder, LeavesProgramFilesForTheDataFolder) {
    const DataFolderFacts installed = facts(L"C:\\Program Files\\QM-74", 0);
    EXPECT_EQ(chooseWorkingFolder(L"C:\\Program Files\\QM-74", installed), kAppData / L"qm74");
    EXPECT_EQ(chooseWorkingFolder(L"c:\\program files (x86)", installed), kAppData / L"qm74");
    EXPECT_EQ(chooseWorkingFolder(L"C:\\Users\\ken\\runs", installed), L"C:\\Users\\ken\\runs");
    EXPECT_EQ(chooseWorkingFolder(L"C:\\Program Files Tools", installed),
              L"C:\\Program Files Tools");
}

}  // namespace
