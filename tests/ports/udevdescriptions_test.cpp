#include "udevdescriptions.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    const char* encoded;
    const char* text;
};

class UdevString : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UdevString, EscapesDecodedAndPaddingDropped) {
    EXPECT_EQ(decodeUdevString(GetParam().encoded), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, UdevString,
    ::testing::Values(DecodeCase{R"(FT232R\x20USB\x20UART)", "FT232R USB UART"},
                      DecodeCase{R"(CP2102N\x20USB\x20to\x20UART\x20Bridge\x20\x20\x20)",
                                 "CP2102N USB to UART Bridge"},
                      DecodeCase{R"(Silicon\x2fLabs)", "Silicon/Labs"},
                      DecodeCase{R"(back\\slash)", R"(back\\slash)"},
                      DecodeCase{R"(cut\x2)", R"(cut\x2)"},
                      DecodeCase{R"(not\xZZhex)", R"(not\xZZhex)"}, DecodeCase{"", ""}));

}  // namespace
