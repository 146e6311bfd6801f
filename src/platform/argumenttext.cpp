/*
 * Finds a password by a colon ahead of the last @, and concatenates message parts.
 */
#include "argumenttext.h"

bool mayHoldPassword(std::string_view text) {
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        text.remove_prefix(scheme + 3);
    }
    const std::size_t at = text.rfind('@');
    return at != std::string_view::npos && text.find(':') < at;
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}
