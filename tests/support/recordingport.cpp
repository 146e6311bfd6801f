/*
 * Simulates a serial port in memory, logging the calls that act on it as text in one ordered list.
 * Input passes from feed through a queue to read, and output goes to the written list and the
 * onRequest hook. The open flag gates both directions, while calls on a closed port are still
 * logged.
 */
#include "recordingport.h"

#include <algorithm>
#include <cstdio>

bool RecordingPort::open(const std::string& portName) {
    // Logged even when nothing was open, so an expected call list needs this entry before each
    // open.
    calls.push_back("close");
    calls.push_back("open " + portName);
    name = portName;
    m_gone = false;
    m_input.clear();
    m_open = missing.count(portName) == 0;
    return m_open;
}

void RecordingPort::close() {
    calls.push_back("close");
    m_open = false;
}

LineSettings RecordingPort::getState() {
    calls.push_back("getState");
    return state;
}

void RecordingPort::setState(const LineSettings& settings) {
    calls.push_back("setState " + std::to_string(settings.BaudRate) + " " +
                    std::to_string(settings.ByteSize) + " " + std::to_string(settings.Parity) +
                    " " + std::to_string(settings.StopBits));
    if (m_open) {
        state = settings;
    }
}

void RecordingPort::setupComm(std::size_t inQueue, std::size_t outQueue) {
    calls.push_back("setupComm " + std::to_string(inQueue) + " " + std::to_string(outQueue));
}

void RecordingPort::purgeInput() {
    calls.push_back("purge");
    m_input.clear();
}

std::optional<std::size_t> RecordingPort::queuedCount() {
    if (!m_open) {
        // No value means the count cannot be had, which differs from an open port with zero bytes
        // queued.
        return std::nullopt;
    }
    return m_input.size();
}

std::size_t RecordingPort::read(std::uint8_t* buffer, std::size_t count) {
    calls.push_back("read " + std::to_string(count));
    // Never waits: with 3 bytes queued and 7 asked for, it returns 3, and a closed port gives 0.
    const std::size_t n = m_open ? std::min(count, m_input.size()) : 0;
    std::copy_n(m_input.begin(), n, buffer);
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void RecordingPort::write(const std::uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "write %02X", data[i]);
        calls.push_back(text);
        // Checked for each byte, because onRequest may unplug the port midway; the hook may also
        // feed a reply before the next byte goes out.
        if (m_open) {
            written.push_back(data[i]);
            if (onRequest) {
                onRequest(data[i]);
            }
        }
    }
}

void RecordingPort::escape(LineFunction function) {
    // Indexed by the enum's numeric value, so only 3 to 6 have names.
    static const char* const names[] = {"", "", "", "SETRTS", "CLRRTS", "SETDTR", "CLRDTR"};
    calls.push_back(std::string("escape ") + names[static_cast<int>(function)]);
}

bool RecordingPort::reopen() {
    calls.push_back("reopen " + name);
    // A failed attempt leaves the open and gone flags as they were.
    if (missing.count(name) != 0) {
        return false;
    }
    m_open = true;
    m_gone = false;
    m_input.clear();
    return true;
}

void RecordingPort::feed(const std::vector<std::uint8_t>& bytes) {
    if (m_open) {
        m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    }
}

void RecordingPort::unplug() {
    m_open = false;
    m_gone = true;
    m_input.clear();
}

std::vector<std::string> RecordingPort::lineCalls() const {
    std::vector<std::string> lines;
    for (const auto& call : calls) {
        if (call.rfind("escape ", 0) == 0) {
            lines.push_back(call.substr(7));
        }
    }
    return lines;
}
