#include "screencapture.h"

#include <span>
#include <stdexcept>

#include "bmpfile.h"
#include "filesave.h"

namespace {

// The name as the user typed it (UTF-8), whatever the system's own file name encoding.
std::filesystem::path pathOf(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// A file another program holds open is said as such: the user can close it there.
[[noreturn]] void throwCannotCreate(const std::string& name) {
    std::string message = "ﾌｧｲﾙ " + name + " を作成できません。";
    if (heldOpenElsewhere(pathOf(name))) {
        message += name + " is open in another program.";
    }
    throw std::runtime_error(message);
}

}  // namespace

std::string imageFileName(const std::string& prefix, std::uint16_t number) {
    return prefix + std::to_string(number) + ".bmp";
}

std::string recordFileName(const std::string& prefix, std::uint16_t number) {
    return prefix + std::to_string(number) + ".csv";
}

void saveImageFile(const PixelImage& picture, const std::string& name) {
    // A full disk or a failing last write never leaves a truncated picture that looks
    // like a good one.
    if (!replaceFileContents(pathOf(name), encodeBmp(picture))) {
        throwCannotCreate(name);
    }
}

void saveTextFile(const std::string& text, const std::string& name) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    if (!replaceFileContents(pathOf(name), bytes)) {
        throwCannotCreate(name);
    }
}
