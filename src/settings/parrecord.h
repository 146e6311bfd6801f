#pragma once

#include <array>
#include <cstdint>

#include "color.h"
#include "option.h"

// The 30-byte settings record, byte for byte the settings file "qm74.par".
using ParRecordBytes = std::array<std::uint8_t, 30>;

// Record layout.
constexpr int kPortDigitByte = 0;
constexpr int kCh1ColorByte = 1;       // six hex digits BBGGRR
constexpr int kCh2ColorByte = 7;       // six hex digits BBGGRR
constexpr int kSamplingTimeByte = 13;  // four hex digits
constexpr int kFirstOptionByte = 17;   // the stored options, one byte each, in this order:
constexpr std::array<Option, 5> kStoredOptions{Option::Ch1, Option::Ch2, Option::LineMode,
                                               Option::SingleSweep, Option::AutoSave};
constexpr std::uint16_t kDefaultSamplingTime = 10;

// Upper-case hex digits of a byte, high digit first.
void ToHexPair(std::uint8_t value, char& HexHi, char& HexLo);

// Value of one hex digit: code - 48 up to '9', code - 55 above, modulo 256; upper
// case only ('a' gives 42).
std::uint8_t HexValue(std::uint8_t character);

TColor decodeColor(const ParRecordBytes& record, int first);
void encodeColor(ParRecordBytes& record, int first, TColor color);

// A stored interval outside 1..600 (only in a file the program did not write) is
// read as the default 10.
std::uint16_t decodeSamplingTime(const ParRecordBytes& record);
// True when the stored interval is in 1..600 and decodeSamplingTime gives it as stored; false
// when the default replaces it, so that the caller can write the default into the record.
bool samplingTimeStored(const ParRecordBytes& record);
void encodeSamplingTime(ParRecordBytes& record, std::uint16_t samplingTime);

// Option bytes: '1' is checked, anything else is not. The monitor switch has no byte: it
// reads as unchecked and is never written.
bool decodeOption(const ParRecordBytes& record, Option option);
void encodeOption(ParRecordBytes& record, Option option, bool checked);
