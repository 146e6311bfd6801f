#include "logfile.h"

LogFile::~LogFile() { close(); }

LogFile::Result LogFile::useStandardOutput() {
    close();
    m_output.useStandardOutput();
    m_continuing = false;
    return Result::Ready;
}

LogFile::Result LogFile::fail() {
    close();
    return Result::Failed;
}

LogFile::Result LogFile::open(const std::string& path) {
    close();
    if (!m_output.open(path)) {
        return Result::Failed;
    }
    // Held for the whole run: two runs writing one file would mix their rows.
    switch (m_output.lock()) {
        case LogOutput::Lock::Held:
            break;
        case LogOutput::Lock::Busy:
            close();
            return Result::InUse;
        case LogOutput::Lock::Failed:
            return fail();
    }
    std::string start(kCsvHeader.size() + 1, '\0');
    if (!m_output.readAt(0, start)) {
        return fail();
    }
    switch (classifyLogStart(start)) {
        case LogStart::Log:
            m_continuing = true;
            if (!readEnd()) {
                return fail();
            }
            if (m_end.junk) {
                close();
                return Result::Junk;
            }
            return Result::Ready;
        case LogStart::Foreign:
            close();
            return Result::Foreign;
        case LogStart::Empty:
            m_continuing = false;
            return Result::Ready;
    }
    return Result::Ready;
}

bool LogFile::readEnd() {
    const auto size = m_output.size();
    if (!size) {
        return false;
    }
    m_size = *size;
    const std::uint64_t from = m_size > kLogTailBytes ? m_size - kLogTailBytes : 0;
    std::string tail(static_cast<std::size_t>(m_size - from), '\0');
    if (!m_output.readAt(from, tail)) {
        return false;
    }
    m_end = examineLogEnd(tail, from == 0);
    return true;
}

bool LogFile::begin() {
    if (!m_continuing) {
        std::string header(kCsvHeader);
        header += '\n';
        return m_output.append(header);
    }
    if (m_end.cutShort > 0 && !m_output.truncate(m_size - m_end.cutShort)) {
        return false;
    }
    return !m_end.lineEndMissing || m_output.append("\n");
}

void LogFile::abandon() {
    m_output.removeIfMadeEmpty();
    close();
}

bool LogFile::writeRow(const SampleRow& row) {
    m_row.clear();
    appendCsvRow(m_row, row);
    return m_output.append(m_row);
}

void LogFile::close() { m_output.close(); }
