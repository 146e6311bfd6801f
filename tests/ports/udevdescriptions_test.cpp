/*
 * Checks how udev's device properties become the text shown for a serial adapter, in two
 * table-driven suites. The first feeds single encoded strings to decodeUdevString; the second
 * feeds whole property sets to descriptionOf and compares model, vendor and serial together. Both
 * expect control characters to come out as U+FFFD, whether they arrive escaped or raw.
 */
#include "udevdescriptions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>

namespace {

struct DecodeCase {
    const char* encoded;
    const char* text;
};

class UdevString : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UdevString, EscapesDecodedAndPaddingDropped) {
    EXPECT_EQ(decodeUdevString(GetParam().encoded), GetParam().text);
}

// The inputs are raw literals, so the backslashes reach the decoder as written. Only a backslash,
// x and two hex digits count as an escape: "cut\x2" and "not\xZZhex" come back unchanged, as does
// a doubled backslash. Spaces decoded at the end are dropped, those between words stay.
INSTANTIATE_TEST_SUITE_P(
    Strings, UdevString,
    ::testing::Values(DecodeCase{R"(FT232R\x20USB\x20UART)", "FT232R USB UART"},
                      DecodeCase{R"(CP2102N\x20USB\x20to\x20UART\x20Bridge\x20\x20\x20)",
                                 "CP2102N USB to UART Bridge"},
                      DecodeCase{R"(Silicon\x2fLabs)", "Silicon/Labs"},
                      DecodeCase{R"(back\\slash)", R"(back\\slash)"},
                      DecodeCase{R"(cut\x2)", R"(cut\x2)"},
                      DecodeCase{R"(not\xZZhex)", R"(not\xZZhex)"},
                      DecodeCase{R"(clear\x1b[2Jscreen)", "clear\uFFFD[2Jscreen"},
                      DecodeCase{R"(bell\x07\x7f)", "bell\uFFFD\uFFFD"}, DecodeCase{"", ""}));

}  // namespace

namespace {

// udev's properties of a real adapter, as `udevadm info` lists them.
const UdevProperties kFtdiProperties = {
    {"ID_MODEL", "FT232R_USB_UART"},
    {"ID_MODEL_ENC", R"(FT232R\x20USB\x20UART)"},
    {"ID_MODEL_FROM_DATABASE", "FT232 Serial (UART) IC"},
    {"ID_VENDOR", "FTDI"},
    {"ID_VENDOR_ENC", "FTDI"},
    {"ID_VENDOR_FROM_DATABASE", "Future Technology Devices International, Ltd"},
    {"ID_SERIAL", "FTDI_FT232R_USB_UART_A1B2C3"},
    {"ID_SERIAL_SHORT", "A1B2C3"},
};

// Takes the set by value, so erasing keys leaves kFtdiProperties complete for the other cases.
UdevProperties without(UdevProperties properties, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        properties.erase(key);
    }
    return properties;
}

// The label also becomes the test's name, so it must be unique and hold no spaces or punctuation.
struct PropertiesCase {
    const char* label;
    UdevProperties properties;
    DeviceDescription description;
};

// GoogleTest finds this by argument lookup and prints the label instead of the struct's raw bytes.
void PrintTo(const PropertiesCase& c, std::ostream* os) { *os << c.label; }

class UdevDescription : public ::testing::TestWithParam<PropertiesCase> {};

TEST_P(UdevDescription, GiveTheModelVendorAndShortSerial) {
    EXPECT_EQ(descriptionOf(GetParam().properties), GetParam().description);
}

// Removing keys step by step shows the order of preference: encoded name, plain name with
// underscores turned into spaces, database name.
INSTANTIATE_TEST_SUITE_P(
    Devices, UdevDescription,
    ::testing::Values(
        PropertiesCase{"AllThere", kFtdiProperties, {"FT232R USB UART", "FTDI", "A1B2C3"}},
        PropertiesCase{"PlainNamesWithoutTheEncodedOnes",
                       without(kFtdiProperties, {"ID_MODEL_ENC", "ID_VENDOR_ENC"}),
                       {"FT232R USB UART", "FTDI", "A1B2C3"}},
        PropertiesCase{
            "DatabaseNamesWhenTheDeviceGivesNone",
            without(kFtdiProperties, {"ID_MODEL_ENC", "ID_VENDOR_ENC", "ID_MODEL", "ID_VENDOR"}),
            {"FT232 Serial (UART) IC", "Future Technology Devices International, Ltd", "A1B2C3"}},
        PropertiesCase{"NoShortSerialIsNoSerialNotTheLongOne",
                       without(kFtdiProperties, {"ID_SERIAL_SHORT"}),
                       {"FT232R USB UART", "FTDI", ""}},
        PropertiesCase{"ControlCharactersInThePlainOnes",
                       {{"ID_MODEL", "Evil\x1b]0;title\x07"},
                        {"ID_VENDOR", "Line\nBreak"},
                        {"ID_SERIAL_SHORT", "A1\rB2"}},
                       {"Evil\uFFFD]0;title\uFFFD", "Line\uFFFDBreak", "A1\uFFFDB2"}},
        PropertiesCase{"NothingKnown", {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
