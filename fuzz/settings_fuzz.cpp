// Loads arbitrary bytes as the settings file and decodes every field: no input may crash the
// load, and the loaded record and its decoded settings must keep their invariants.
#include <cstddef>
#include <cstdint>

#include "parrecord.h"
#include "scratchfile.h"
#include "settingsfile.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The byte that a pair of record characters stands for, computed apart from the library.
int pairValue(const ParRecordBytes& record, int first) {
    const auto at = [&](int i) { return HexValue(record[static_cast<std::size_t>(i)]); };
    return (16 * at(first) + at(first + 1)) % 256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch("qm74.par");
    scratch.write(data, size);

    const auto record = loadSettingsFile(scratch.file());
    check(record.has_value());
    for (std::size_t i = 0; i < record->size(); ++i) {
        check((*record)[i] == (i < size ? data[i] : 255));
    }

    for (const int first : {kCh1ColorByte, kCh2ColorByte}) {
        const TColor color = decodeColor(*record, first);
        check(color == static_cast<TColor>(65536 * pairValue(*record, first) +
                                           256 * pairValue(*record, first + 2) +
                                           pairValue(*record, first + 4)));
        // Whatever was read, the value written back reads as the same colour.
        ParRecordBytes copy = *record;
        encodeColor(copy, first, color);
        check(decodeColor(copy, first) == color);
    }

    // Only an interval outside 1..600 is replaced; one inside is taken as stored.
    const std::uint16_t samplingTime = decodeSamplingTime(*record);
    const int stored =
        256 * pairValue(*record, kSamplingTimeByte) + pairValue(*record, kSamplingTimeByte + 2);
    const bool inRange = stored >= 1 && stored <= 600;
    check(samplingTimeStored(*record) == inRange);
    check(samplingTime == (inRange ? stored : kDefaultSamplingTime));
    ParRecordBytes copy = *record;
    encodeSamplingTime(copy, samplingTime);
    check(decodeSamplingTime(copy) == samplingTime);

    for (std::size_t index = 0; index < kStoredOptions.size(); ++index) {
        check(decodeOption(*record, kStoredOptions[index]) ==
              ((*record)[kFirstOptionByte + index] == '1'));
    }
    return 0;
}
