#include "parrecord.h"

namespace {

char hexDigit(unsigned digit) { return static_cast<char>(digit <= 9 ? digit + 48 : digit + 55); }

// Two record characters as one byte; nothing is validated, so any pair gives a value.
std::uint8_t decodePair(const ParRecordBytes& record, int first) {
    const auto high = HexValue(record[static_cast<std::size_t>(first)]);
    const auto low = HexValue(record[static_cast<std::size_t>(first) + 1]);
    return static_cast<std::uint8_t>(16 * high + low);
}

void encodePair(ParRecordBytes& record, int first, std::uint8_t value) {
    char HexHi = 0;
    char HexLo = 0;
    ToHexPair(value, HexHi, HexLo);
    record[static_cast<std::size_t>(first)] = static_cast<std::uint8_t>(HexHi);
    record[static_cast<std::size_t>(first) + 1] = static_cast<std::uint8_t>(HexLo);
}

std::uint16_t storedSamplingTime(const ParRecordBytes& record) {
    return static_cast<std::uint16_t>(256 * decodePair(record, kSamplingTimeByte) +
                                      decodePair(record, kSamplingTimeByte + 2));
}

// The record byte of a stored option, or -1 for the one that is not stored.
int optionByte(Option option) {
    for (std::size_t i = 0; i < kStoredOptions.size(); ++i) {
        if (kStoredOptions[i] == option) {
            return kFirstOptionByte + static_cast<int>(i);
        }
    }
    return -1;
}

constexpr std::uint16_t kMinSamplingTime = 1;
constexpr std::uint16_t kMaxSamplingTime = 600;

}  // namespace

void ToHexPair(std::uint8_t value, char& HexHi, char& HexLo) {
    HexHi = hexDigit(value >> 4);
    HexLo = hexDigit(value & 0x0F);
}

std::uint8_t HexValue(std::uint8_t character) {
    return static_cast<std::uint8_t>(character <= 57 ? character - 48 : character - 55);
}

TColor decodeColor(const ParRecordBytes& record, int first) {
    return 65536u * decodePair(record, first) + 256u * decodePair(record, first + 2) +
           decodePair(record, first + 4);
}

void encodeColor(ParRecordBytes& record, int first, TColor color) {
    encodePair(record, first, static_cast<std::uint8_t>(color >> 16));
    encodePair(record, first + 2, static_cast<std::uint8_t>(color >> 8));
    encodePair(record, first + 4, static_cast<std::uint8_t>(color));
}

std::uint16_t decodeSamplingTime(const ParRecordBytes& record) {
    return samplingTimeStored(record) ? storedSamplingTime(record) : kDefaultSamplingTime;
}

bool samplingTimeStored(const ParRecordBytes& record) {
    // The buttons keep the interval in 1..600; anything else came from a foreign file and
    // would pace the unit at zero or send a request byte that is not the interval.
    const std::uint16_t stored = storedSamplingTime(record);
    return stored >= kMinSamplingTime && stored <= kMaxSamplingTime;
}

void encodeSamplingTime(ParRecordBytes& record, std::uint16_t samplingTime) {
    encodePair(record, kSamplingTimeByte, static_cast<std::uint8_t>(samplingTime >> 8));
    encodePair(record, kSamplingTimeByte + 2, static_cast<std::uint8_t>(samplingTime));
}

bool decodeOption(const ParRecordBytes& record, Option option) {
    const int byte = optionByte(option);
    return byte >= 0 && record[static_cast<std::size_t>(byte)] == '1';
}

void encodeOption(ParRecordBytes& record, Option option, bool checked) {
    if (const int byte = optionByte(option); byte >= 0) {
        record[static_cast<std::size_t>(byte)] = checked ? '1' : '0';
    }
}
