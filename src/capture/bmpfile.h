#pragma once

#include <cstdint>
#include <vector>

#include "pixelimage.h"

// The picture as a 24-bit BMP file: a file header, a 40-byte information header, then the
// rows from the bottom up, each blue, green, red per pixel and padded to four bytes. The
// same bytes on every system; marked as 96 dots per inch.
std::vector<std::uint8_t> encodeBmp(const PixelImage& picture);
