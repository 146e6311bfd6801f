/*
 * Builds a whole BMP file in memory as a byte vector. Both headers go out field by field through
 * the two little-endian writers, so neither struct padding nor the machine's byte order affects
 * the result. The sizes are worked out first, because the headers state them before any pixel is
 * written.
 */
#include "bmpfile.h"

#include <cstddef>

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint16_t kBitsPerPixel = 24;
// 96 / 0.0254 is 3779.5, rounded up.
constexpr std::int32_t kPixelsPerMeter = 3780;  // 96 dots per inch

// Low byte first: 0x1234 becomes 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

}  // namespace

std::vector<std::uint8_t> encodeBmp(const PixelImage& picture) {
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t height = static_cast<std::size_t>(picture.height);
    // Rounds up to a multiple of four: 5 pixels take 15 bytes and give 16, while 4 pixels take 12
    // and stay 12.
    const std::size_t rowBytes = (width * 3 + 3) & ~std::size_t{3};
    const std::size_t imageBytes = rowBytes * height;
    // The pixels start at byte 54, right after the headers, as 24-bit pictures carry no palette
    // here.
    const std::size_t offset = kFileHeaderSize + kInfoHeaderSize;

    std::vector<std::uint8_t> out;
    out.reserve(offset + imageBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, static_cast<std::uint32_t>(offset + imageBytes));
    put32(out, 0);  // reserved
    put32(out, static_cast<std::uint32_t>(offset));

    put32(out, kInfoHeaderSize);
    put32(out, static_cast<std::uint32_t>(picture.width));
    put32(out, static_cast<std::uint32_t>(picture.height));  // positive: bottom-up rows
    put16(out, 1);                                          // planes
    put16(out, kBitsPerPixel);
    put32(out, 0);  // no compression
    put32(out, static_cast<std::uint32_t>(imageBytes));
    put32(out, kPixelsPerMeter);
    put32(out, kPixelsPerMeter);
    put32(out, 0);  // colours used
    put32(out, 0);  // colours important

    // Testing before the decrement lets an unsigned counter run from height - 1 down to 0; a
    // height of 0 skips the loop.
    for (std::size_t y = height; y-- > 0;) {
        const std::uint32_t* row = picture.row(static_cast<int>(y));
        for (std::size_t x = 0; x < width; ++x) {
            // A pixel of 0x112233 is written as 33 22 11; its top byte is dropped.
            out.push_back(static_cast<std::uint8_t>(row[x]));        // blue
            out.push_back(static_cast<std::uint8_t>(row[x] >> 8));   // green
            out.push_back(static_cast<std::uint8_t>(row[x] >> 16));  // red
        }
        // Adds none to three zero bytes, one for a width of 5, so that the row fills rowBytes.
        out.insert(out.end(), rowBytes - width * 3, 0);
    }
    return out;
}
