// Where the log's rows go on Windows, when their reader is a pipe that has gone.
#include "logoutput.h"

#include <gtest/gtest.h>

#include <ostream>

#include "outputerror.h"

namespace {

struct PipeErrorCase {
    const char* name;
    DWORD error;
    bool readerQuit;
};

void PrintTo(const PipeErrorCase& c, std::ostream* os) { *os << c.name; }

class PipeErrorTest : public testing::TestWithParam<PipeErrorCase> {};

// Windows answers a write to a pipe without a reader with either code, whatever wine says.
TEST_P(PipeErrorTest, OnlyAPipeWithoutAReaderIsTheReaderQuitting) {
    EXPECT_EQ(meansReaderQuit(GetParam().error), GetParam().readerQuit);
}

INSTANTIATE_TEST_SUITE_P(
    WriteErrors, PipeErrorTest,
    testing::Values(PipeErrorCase{"pipe being closed (232)", ERROR_NO_DATA, true},
                    PipeErrorCase{"pipe ended (109)", ERROR_BROKEN_PIPE, true},
                    PipeErrorCase{"disk full (112)", ERROR_DISK_FULL, false},
                    PipeErrorCase{"access denied (5)", ERROR_ACCESS_DENIED, false},
                    PipeErrorCase{"invalid handle (6)", ERROR_INVALID_HANDLE, false},
                    PipeErrorCase{"network name gone (64)", ERROR_NETNAME_DELETED, false}),
    [](const testing::TestParamInfo<PipeErrorCase>& info) {
        return std::to_string(info.param.error);
    });

// Standard output is a pipe whose reader has closed its end.
TEST(LogOutputPipe, AWriteAfterTheReaderClosedItsEndIsTheReaderQuitting) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CloseHandle(readEnd);
    const HANDLE standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    {
        LogOutput out;
        out.useStandardOutput();
        EXPECT_FALSE(out.append("1,2026-12-16T20:00:00.000\n"));
        EXPECT_TRUE(out.readerGone()) << out.error();
    }
    SetStdHandle(STD_OUTPUT_HANDLE, standardOutput);
    CloseHandle(writeEnd);
}

}  // namespace
