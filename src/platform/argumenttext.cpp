/*
 * Looks for a colon before the last @, past any scheme, whose own colon would count.
 */
#include "argumenttext.h"

bool mayHoldPassword(std::string_view text) {
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        text.remove_prefix(scheme + 3);
    }
    const std::size_t at = text.rfind('@');
    return at != std::string_view::npos && text.find(':') < at;
}
