/*
 * Checks the functions that turn settings into characters of a fixed-size record and back. Numbers
 * and colours are stored as hex digits, built from ToHexPair and read through HexValue, and
 * options as single characters. Decoders accept any bytes without reporting an error, so the
 * tables also fix what comes out of malformed fields. The last tests guard the layout: an encoder
 * changes its own bytes alone, and all of them together give the default file.
 */
#include "parrecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

// Lists a case under its name rather than as a dump of its bytes.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A record holding `text` from byte `first` on and `fill` everywhere else.
ParRecordBytes recordWith(int first, const std::string& text, std::uint8_t fill = 0) {
    ParRecordBytes record;
    record.fill(fill);
    // memcpy checks nothing, so first plus the length of text must stay within the record. The
    // length comes from the string, which lets a field contain zero bytes.
    std::memcpy(record.data() + first, text.data(), text.size());
    return record;
}

// Takes an explicit count because a record may hold zero bytes, which would end a C string early.
// The caller keeps first plus count within the record.
std::string bytesAt(const ParRecordBytes& record, int first, int count) {
    return std::string(reinterpret_cast<const char*>(record.data()) + first,
                       static_cast<std::size_t>(count));
}

struct HexPairCase {
    const char* name;
    std::uint8_t value;
    const char* digits;
};

void PrintTo(const HexPairCase& c, std::ostream* os) { *os << c.name; }

class HexPairTest : public testing::TestWithParam<HexPairCase> {};

// The high half of the byte goes to the first character: 0x9A gives '9' and then 'A'. Both start
// as '?' so that one left unwritten shows.
TEST_P(HexPairTest, GivesUpperCaseDigitsHighFirst) {
    char HexHi = '?';
    char HexLo = '?';
    ToHexPair(GetParam().value, HexHi, HexLo);
    EXPECT_EQ(std::string({HexHi, HexLo}), GetParam().digits);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HexPairTest,
    testing::Values(HexPairCase{"Zero", 0x00, "00"}, HexPairCase{"Nine", 0x09, "09"},
                    HexPairCase{"Ten", 0x0A, "0A"}, HexPairCase{"Fifteen", 0x0F, "0F"},
                    HexPairCase{"Sixteen", 0x10, "10"}, HexPairCase{"Mixed", 0x9A, "9A"},
                    HexPairCase{"HighLetter", 0xA0, "A0"}, HexPairCase{"SamplingLow", 0x58, "58"},
                    HexPairCase{"Max", 0xFF, "FF"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HexValueCase {
    const char* name;
    std::uint8_t character;
    std::uint8_t value;
};

void PrintTo(const HexValueCase& c, std::ostream* os) { *os << c.name; }

class HexValueTest : public testing::TestWithParam<HexValueCase> {};

TEST_P(HexValueTest, TakesCodeMinus48UpToNineElseMinus55) {
    EXPECT_EQ(HexValue(GetParam().character), GetParam().value);
}

// Results are kept in 8 bits. A blank is 32, and 32 - 48 = -16 wraps to 240; a zero byte wraps to
// 208. A colon is 58, already past '9', so 58 - 55 gives 3, and 'a' is 97, giving 42 instead of
// 10.
INSTANTIATE_TEST_SUITE_P(
    Characters, HexValueTest,
    testing::Values(HexValueCase{"Digit0", '0', 0}, HexValueCase{"Digit9", '9', 9},
                    HexValueCase{"LetterA", 'A', 10}, HexValueCase{"LetterF", 'F', 15},
                    HexValueCase{"LetterG", 'G', 16}, HexValueCase{"Colon", ':', 3},
                    HexValueCase{"LowerA", 'a', 42}, HexValueCase{"LowerF", 'f', 47},
                    HexValueCase{"BlankWraps", ' ', 240}, HexValueCase{"ZeroByteWraps", 0, 208},
                    HexValueCase{"Byte255", 255, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexPair, EveryByteDecodesBackToItself) {
    for (int value = 0; value < 256; ++value) {
        char HexHi = 0;
        char HexLo = 0;
        ToHexPair(static_cast<std::uint8_t>(value), HexHi, HexLo);
        // For the digits ToHexPair writes, the sum is at most 16 * 15 + 15 = 255, so the remainder
        // changes nothing here. It matters for other characters, whose values can exceed 15.
        const int decoded = (16 * HexValue(static_cast<std::uint8_t>(HexHi)) +
                             HexValue(static_cast<std::uint8_t>(HexLo))) %
                            256;
        EXPECT_EQ(decoded, value) << HexHi << HexLo;
    }
}

// field is a std::string and not a C string because one case consists of zero bytes.
struct ColorCase {
    const char* name;
    std::string field;
    TColor color;
};

void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }

class ColorFieldTest : public testing::TestWithParam<ColorCase> {};

TEST_P(ColorFieldTest, DecodesInBothChannelFields) {
    // Both channels go through the same decoder and differ just in the starting byte, so each case
    // is tried at both places.
    for (const int first : {kCh1ColorByte, kCh2ColorByte}) {
        EXPECT_EQ(decodeColor(recordWith(first, GetParam().field), first), GetParam().color)
            << "field at byte " << first;
    }
}

// The digits read as blue, green, red, which puts red in the lowest byte: "0000FF" is clRed. For
// "ff" the rule gives 16 * 47 + 47 = 799, and 799 modulo 256 is 31, or 0x1F. A pair of zero bytes
// gives 17 * 208 = 3536, which leaves 208, or 0xD0.
INSTANTIATE_TEST_SUITE_P(
    Fields, ColorFieldTest,
    testing::Values(ColorCase{"PureRed", "0000FF", clRed}, ColorCase{"PureBlue", "FF0000", clBlue},
                    ColorCase{"Green", "008000", clGreen}, ColorCase{"Olive", "008080", clOlive},
                    ColorCase{"White", "FFFFFF", clWhite},
                    // Not hex to the decoder, taken by the same rule without a check.
                    ColorCase{"LowerCase", "ffffff", 0x1F1F1F},
                    ColorCase{"ZeroBytes", std::string(6, '\0'), 0xD0D0D0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorField, EncodesBlueGreenRedAndDropsTheTopByte) {
    ParRecordBytes record{};
    // A colour has four bytes but the field has room for three, so the 0xAB on top is lost and the
    // rest is written as "0000FF".
    encodeColor(record, kCh1ColorByte, 0xAB0000FF);
    encodeColor(record, kCh2ColorByte, 0x00123456);
    EXPECT_EQ(bytesAt(record, kCh1ColorByte, 6), "0000FF");
    EXPECT_EQ(bytesAt(record, kCh2ColorByte, 6), "123456");
    EXPECT_EQ(decodeColor(record, kCh2ColorByte), 0x123456u);
}

// stored tells whether the field itself held a usable interval. When it is false, samplingTime is
// the default that the decoder returns in its place.
struct IntervalCase {
    const char* name;
    std::string field;
    std::uint16_t samplingTime;
    bool stored;
};

void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

class IntervalFieldTest : public testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalFieldTest, DecodesAndMendsOutOfRange) {
    const auto record = recordWith(kSamplingTimeByte, GetParam().field);
    EXPECT_EQ(decodeSamplingTime(record), GetParam().samplingTime);
    EXPECT_EQ(samplingTimeStored(record), GetParam().stored);
}

// The range is 1 to 600 inclusive: "0258" is 2 * 256 + 88 = 600 and is kept, while "0259" is 601
// and becomes 10. Lower case is not rejected as such: "000a" decodes to 42, which is in range and
// therefore counts as stored. "8001" is 32769, too large as an unsigned number and negative if it
// were read as signed 16-bit.
INSTANTIATE_TEST_SUITE_P(
    Fields, IntervalFieldTest,
    testing::Values(IntervalCase{"Max600", "0258", 600, true},
                    IntervalCase{"Default10", "000A", 10, true},
                    IntervalCase{"Min1", "0001", 1, true},
                    IntervalCase{"HighByteCounts", "0100", 256, true},
                    IntervalCase{"LowerCaseInRange", "000a", 42, true},
                    IntervalCase{"ZeroMended", "0000", 10, false},
                    IntervalCase{"Above600Mended", "0259", 10, false},
                    IntervalCase{"AllOnesMended", "FFFF", 10, false},
                    IntervalCase{"TopBitMended", "8001", 10, false},
                    IntervalCase{"ZeroBytesMended", std::string(4, '\0'), 10, false},
                    IntervalCase{"Bytes255Mended", std::string(4, '\xFF'), 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntervalField, EncodesHighByteThenLowByte) {
    ParRecordBytes record{};
    for (const auto& [value, digits] : {std::pair<std::uint16_t, const char*>{600, "0258"},
                                        {10, "000A"},
                                        {1, "0001"},
                                        {0xABCD, "ABCD"}}) {
        // The encoder does not check the range: 0xABCD is written as it stands, and mending is
        // left to the decoder. The record is reused, so each call must overwrite all four digits
        // of the one before.
        encodeSamplingTime(record, value);
        EXPECT_EQ(bytesAt(record, kSamplingTimeByte, 4), digits) << value;
    }
}

struct OptionCase {
    const char* name;
    std::uint8_t byte;
    bool checked;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class OptionByteTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionByteTest, OnlyTheCharacterOneIsChecked) {
    // CH1, CH2, Line/Dot, single sweep and auto save in bytes 17 to 21.
    const Option order[] = {Option::Ch1, Option::Ch2, Option::LineMode, Option::SingleSweep,
                            Option::AutoSave};
    // The list above fixes which option belongs to which byte, index 0 to byte 17 up to index 4 to
    // byte 21. Reordering it breaks the pairing.
    for (int index = 0; index < 5; ++index) {
        // The neighbouring bytes hold '1' so that reading the wrong byte shows.
        ParRecordBytes record;
        record.fill('1');
        record[static_cast<std::size_t>(17 + index)] = GetParam().byte;
        EXPECT_EQ(decodeOption(record, order[index]), GetParam().checked) << "option " << index;
    }
}

// Anything but the character '1' reads as off, including 255, the byte with which loadSettingsFile
// pads a short file.
INSTANTIATE_TEST_SUITE_P(Bytes, OptionByteTest,
                         testing::Values(OptionCase{"One", '1', true},
                                         OptionCase{"Zero", '0', false},
                                         OptionCase{"ZeroByte", 0, false},
                                         OptionCase{"Letter", 'x', false},
                                         OptionCase{"EndOfFile", 255, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptionByte, EncodesOneOrZeroIntoItsOwnByte) {
    ParRecordBytes record{};
    encodeOption(record, Option::Ch1, true);
    encodeOption(record, Option::AutoSave, false);
    EXPECT_EQ(record[17], '1');
    EXPECT_EQ(record[21], '0');
    // The neighbour was not encoded and must keep its initial zero byte, which differs from the
    // character '0'.
    EXPECT_EQ(record[18], 0);
}

TEST(OptionByte, TheMonitorSwitchIsNeverStored) {
    ParRecordBytes record;
    record.fill('1');
    const ParRecordBytes before = record;
    // This option has no byte in the record, so encoding it changes nothing, and decoding gives
    // false even though every byte here is '1'.
    encodeOption(record, Option::SioMonitor, false);
    EXPECT_EQ(record, before);
    EXPECT_FALSE(decodeOption(record, Option::SioMonitor));
}

// first and count give the bytes the encoder may change, as a start and a length.
struct EncoderCase {
    const char* name;
    std::function<void(ParRecordBytes&)> encode;
    int first;
    int count;
};

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

class EncoderBoundsTest : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderBoundsTest, TouchesOnlyItsOwnBytes) {
    ParRecordBytes record;
    // The filler 0xEE is no ASCII character, so no digit an encoder writes can equal it. A byte
    // that still holds 0xEE was therefore not touched, and one that differs was.
    record.fill(0xEE);
    GetParam().encode(record);
    for (int i = 0; i < static_cast<int>(record.size()); ++i) {
        const bool own = i >= GetParam().first && i < GetParam().first + GetParam().count;
        EXPECT_EQ(record[static_cast<std::size_t>(i)] != 0xEE, own) << "byte " << i;
    }
}

// The positions are plain numbers and not the named constants, so a constant moved by mistake
// fails here instead of moving the expectation with it.
INSTANTIATE_TEST_SUITE_P(
    Fields, EncoderBoundsTest,
    testing::Values(
        EncoderCase{"Ch1Color", [](auto& r) { encodeColor(r, kCh1ColorByte, clWhite); }, 1, 6},
        EncoderCase{"Ch2Color", [](auto& r) { encodeColor(r, kCh2ColorByte, clWhite); }, 7, 6},
        EncoderCase{"SamplingTime", [](auto& r) { encodeSamplingTime(r, 600); }, 13, 4},
        EncoderCase{"FirstOption", [](auto& r) { encodeOption(r, Option::Ch1, true); }, 17, 1},
        EncoderCase{"LastOption", [](auto& r) { encodeOption(r, Option::AutoSave, false); }, 21,
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultRecord, EncodesToTheFileCreatedAtFirstStart) {
    ParRecordBytes record{};
    // The port digit is set directly in the record, without an encoder.
    record[kPortDigitByte] = '1';
    encodeColor(record, kCh1ColorByte, clGreen);
    encodeColor(record, kCh2ColorByte, clOlive);
    encodeSamplingTime(record, kDefaultSamplingTime);
    encodeOption(record, Option::Ch1, true);
    encodeOption(record, Option::Ch2, true);
    encodeOption(record, Option::LineMode, false);
    encodeOption(record, Option::SingleSweep, true);
    encodeOption(record, Option::AutoSave, false);
    // In order: port '1', green "008000", olive "008080", interval "000A" for 10, and options
    // "11010". The last eight bytes belong to no encoder and stay zero from the initialisation.
    const std::string expected = std::string("1008000008080000A11010") + std::string(8, '\0');
    EXPECT_EQ(bytesAt(record, 0, 30), expected);
}

}  // namespace
