#pragma once

#include <filesystem>
#include <optional>

#include "parrecord.h"

// "qm74.par" in the executable's folder.
std::filesystem::path settingsFilePath();

// Writes the whole record through a temporary file renamed over the settings file (over
// its target when it is a symbolic link), so a failed save never leaves a damaged file.
// False when it could not be written.
bool SaveSettings(const std::filesystem::path& path, const ParRecordBytes& record);

// The record read from the file; bytes past the end of a short file read as 255.
// nullopt when the file cannot be opened for reading.
std::optional<ParRecordBytes> loadSettingsFile(const std::filesystem::path& path);
