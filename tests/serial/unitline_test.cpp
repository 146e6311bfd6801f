/*
 * Ties the port name functions together: portNumber, isPortName, allPortNames and portNameRange
 * must agree on the same seven names, so extending the range means changing these expectations as
 * well.
 */
#include "unitline.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct NameCase {
    const char* name;
    std::optional<int> number;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class PortNumber : public ::testing::TestWithParam<NameCase> {};

TEST_P(PortNumber, IsOneToSevenForTheSevenNamesOnly) {
    EXPECT_EQ(portNumber(GetParam().name), GetParam().number);
    EXPECT_EQ(isPortName(GetParam().name), GetParam().number.has_value());
}

// The match is exact: "COM10" must not pass as COM1 with a digit left over, and neither lower case
// nor a trailing blank is forgiven.
INSTANTIATE_TEST_SUITE_P(
    Names, PortNumber,
    ::testing::Values(NameCase{"COM1", 1}, NameCase{"COM7", 7}, NameCase{"COM0", std::nullopt},
                      NameCase{"COM8", std::nullopt}, NameCase{"COM10", std::nullopt},
                      NameCase{"COM", std::nullopt}, NameCase{"com1", std::nullopt},
                      NameCase{"COM1 ", std::nullopt}, NameCase{"XCOM1", std::nullopt},
                      NameCase{"", std::nullopt}));

TEST(PortNames, AllSevenInOrderEachReadBackAsItsNumber) {
    const std::vector<std::string> names = allPortNames();
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), "COM1");
    EXPECT_EQ(names.back(), "COM7");
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Index 0 holds COM1, hence the added 1.
        EXPECT_EQ(portNumber(names[i]), static_cast<int>(i) + 1);
    }
    EXPECT_EQ(portNameRange(), "COM1 to COM7");
}

}  // namespace
