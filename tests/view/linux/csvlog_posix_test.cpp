// The file cases that depend on POSIX files: permissions, and a file that is not an
// ordinary one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileview.h"
#include "ordinaryuser.h"
#include "textfolder.h"

namespace {

TEST(UnreadableFile, IsNamedWithTheSystemsReason) {
    if (::geteuid() == 0) {
        // Root reads files regardless of their permissions.
        EXPECT_TRUE(passesAsOrdinaryUser());
        return;
    }
    TextFolder folder;
    folder.write("log.csv", "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n");
    std::filesystem::permissions(folder.path() / "log.csv", std::filesystem::perms::owner_write);
    std::string problem;
    EXPECT_FALSE(FileView::open(folder.path() / "log.csv", problem));
    EXPECT_EQ(problem, (folder.path() / "log.csv").string() + " cannot be read: Permission denied");
}

TEST(UnreadableFile, AFifoIsNoFileToShowAndDoesNotHold) {
    TextFolder folder;
    const auto fifo = folder.path() / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string problem;
    EXPECT_FALSE(FileView::open(fifo, problem));
    EXPECT_EQ(problem, fifo.string() + " cannot be read: it is not an ordinary file");
}

}  // namespace
