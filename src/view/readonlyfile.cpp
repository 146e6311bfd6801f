/*
 * Reads a range by calling readPart until it is filled or the file ends.
 */
#include "readonlyfile.h"

std::optional<std::string> ReadOnlyFile::readAt(std::uint64_t offset, std::size_t length,
                                                std::string& error) const {
    if (offset >= m_size) {
        return std::string();
    }
    // The subtraction cannot wrap after the check above, whereas offset + length could: size 10,
    // offset 7, length 5 leaves 3.
    if (m_size - offset < length) {
        length = static_cast<std::size_t>(m_size - offset);
    }
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const auto n = readPart(offset + got, bytes.data() + got, length - got, error);
        if (!n) {
            return std::nullopt;
        }
        if (*n == 0) {
            break;  // cut shorter since it was opened
        }
        got += *n;
    }
    bytes.resize(got);
    return bytes;
}
