#include "datafolder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct FolderCase {
    const char* name;
    bool programFolderWritable;
    const char* xdgConfigHome;
    const char* home;
    const char* expected;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class DataFolderChoice : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolderChoice, ProgramFolderWhenWritableElseTheUsersConfigurationFolder) {
    const FolderCase& c = GetParam();
    DataFolderFacts facts;
    facts.programFolder = "/usr/bin";
    facts.programFolderWritable = c.programFolderWritable;
    facts.xdgConfigHome = c.xdgConfigHome;
    facts.home = c.home;
    EXPECT_EQ(chooseDataFolder(facts), std::filesystem::path(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderChoice,
    ::testing::Values(
        FolderCase{"WritableProgramFolderWinsOverEverything", true, "/x/conf", "/home/u",
                   "/usr/bin"},
        FolderCase{"XdgConfigHomeWhenSet", false, "/x/conf", "/home/u", "/x/conf/qm74"},
        FolderCase{"HomeConfigWhenXdgUnsetOrEmpty", false, "", "/home/u", "/home/u/.config/qm74"},
        FolderCase{"RelativeXdgConfigHomeIsIgnored", false, "conf", "/home/u",
                   "/home/u/.config/qm74"},
        FolderCase{"DotRelativeXdgConfigHomeIsIgnored", false, "./conf", "/home/u",
                   "/home/u/.config/qm74"},
        FolderCase{"XdgConfigHomeEvenWithoutHome", false, "/x/conf", "", "/x/conf/qm74"},
        FolderCase{"NoUsableHomeFallsBackToTheProgramFolder", false, "", "", "/usr/bin"},
        FolderCase{"RelativeHomeIsNoHome", false, "", "home/u", "/usr/bin"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
