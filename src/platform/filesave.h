#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// Makes the bytes the whole new content of the file: written to a temporary file beside
// it, flushed to the disk, then renamed over it, so that the file is always the old one
// or the new one and never half of either. A file that is replaced keeps its permissions;
// one that is a symbolic link stays one (its target is replaced). False on any failure,
// and then nothing is left behind.
bool replaceFileContents(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Whether another program holds the file open so that it cannot be replaced: on Windows a
// file opened without sharing its deletion (a CSV open in a spreadsheet); never elsewhere,
// where an open file is replaced all the same.
bool heldOpenElsewhere(const std::filesystem::path& path);

// At most `max` bytes from the start of the file; nullopt when it cannot be opened for
// reading or is a folder. Never waits on a pipe or a device in the file's place.
std::optional<std::vector<std::uint8_t>> readFileStart(const std::filesystem::path& path,
                                                       std::size_t max);
