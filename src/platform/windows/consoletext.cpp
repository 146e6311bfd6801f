/*
 * Gets UTF-8 text onto a console or into a file. ConsoleTextBuffer gathers what the stream sends
 * through overflow() and xsputn() in m_pending, and sync() hands it to writeText() in one piece.
 */
#include "consoletext.h"

#include "widetext.h"

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    // The mode itself is not used; GetConsoleMode succeeding is what marks a console.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool writeText(HANDLE handle, std::string_view text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    if (isConsole(handle)) {
        const std::wstring wide = toWide(text);
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != FALSE;
    }
    while (!text.empty()) {
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
            return false;
        }
        // WriteFile may take fewer bytes than offered, so the loop goes on with the rest.
        text.remove_prefix(written);
    }
    return true;
}

ConsoleTextBuffer::int_type ConsoleTextBuffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        m_pending.push_back(traits_type::to_char_type(c));
    }
    // Returns something other than eof even for an eof argument, since eof would report failure to
    // the stream.
    return traits_type::not_eof(c);
}

std::streamsize ConsoleTextBuffer::xsputn(const char* text, std::streamsize count) {
    m_pending.append(text, static_cast<std::size_t>(count));
    return count;
}

int ConsoleTextBuffer::sync() {
    // Whole texts only: a character cut between two writes would not convert.
    const bool written = m_pending.empty() || writeText(m_console, m_pending);
    // Dropped after a failed write too, so the next flush does not repeat it; the -1 tells the
    // stream.
    m_pending.clear();
    return written ? 0 : -1;
}
