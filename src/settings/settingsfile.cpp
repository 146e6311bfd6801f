/*
 * Moves the settings record between memory and its file as raw bytes; no byte is checked here, so
 * a loaded record may hold any values.
 */
#include "settingsfile.h"

#include <algorithm>

#include "filesave.h"

std::filesystem::path settingsFilePath(const std::filesystem::path& dataFolder) {
    return dataFolder / "qm74.par";
}

bool SaveSettings(const std::filesystem::path& path, const ParRecordBytes& record) {
    return replaceFileContents(path, record);
}

std::optional<ParRecordBytes> loadSettingsFile(const std::filesystem::path& path) {
    const auto bytes = readFileStart(path, std::tuple_size_v<ParRecordBytes>);
    if (!bytes) {
        return std::nullopt;
    }
    // A byte that cannot be read counts as the end-of-file value, 255.
    ParRecordBytes record;
    // Filled before the copy, so a 12-byte file sets bytes 0 to 11 and leaves 12 to 29 at 255.
    record.fill(255);
    std::copy(bytes->begin(), bytes->end(), record.begin());
    return record;
}
