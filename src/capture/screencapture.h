#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "pixelimage.h"

// prefix + number + ".bmp", the number in decimal without leading zeros.
std::string imageFileName(const std::string& prefix, std::uint16_t number);
// The same name with ".csv": the file of numbers beside the picture.
std::string recordFileName(const std::string& prefix, std::uint16_t number);

// Writes the picture as a 24-bit BMP, whole or not at all; throws std::runtime_error with
// the message "ﾌｧｲﾙ <name> を作成できません。" when the file cannot be created, followed by
// "<name> is open in another program." when that is why.
void saveImageFile(const PixelImage& picture, const std::string& name);

// Writes the text the same way; throws as saveImageFile() does when it cannot be written.
void saveTextFile(const std::string& text, const std::string& name);
