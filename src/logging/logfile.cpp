#include "logfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

// The shape of each field of a row, as appendCsvRow writes it.
enum class Field { Sample, Time, Count, Volts, Level };
constexpr Field kRowFields[] = {Field::Sample, Field::Time,  Field::Count, Field::Count,
                                Field::Volts,  Field::Volts, Field::Level, Field::Level,
                                Field::Level,  Field::Level};
constexpr std::string_view kTimeShape = "0000-00-00T00:00:00.000";  // 0: a digit
constexpr std::size_t kSampleDigits = 20;                           // 18446744073709551615
constexpr std::size_t kCountDigits = 5;                             // 65535
constexpr std::uint64_t kLargestSample = std::numeric_limits<std::uint64_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) {
    for (const char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// `text` is the whole field, or with `prefix` the beginning of one cut short.
bool fieldFits(Field field, std::string_view text, bool prefix) {
    switch (field) {
        case Field::Sample:  // as many digits as the largest 64-bit number has
        case Field::Count:
            return (prefix || !text.empty()) &&
                   text.size() <= (field == Field::Sample ? kSampleDigits : kCountDigits) &&
                   allDigits(text);
        case Field::Time:
            if (text.size() > kTimeShape.size() || (!prefix && text.size() != kTimeShape.size())) {
                return false;
            }
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (kTimeShape[i] == '0' ? !isDigit(text[i]) : text[i] != kTimeShape[i]) {
                    return false;
                }
            }
            return true;
        case Field::Volts: {
            const std::size_t point = text.find('.');
            if (point == std::string_view::npos) {
                return prefix && allDigits(text);
            }
            const std::string_view cents = text.substr(point + 1);
            return point > 0 && allDigits(text.substr(0, point)) && allDigits(cents) &&
                   (prefix ? cents.size() <= 2 : cents.size() == 2);
        }
        case Field::Level:
            return (prefix && text.empty()) || text == "0" || text == "1";
    }
    return false;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(comma + 1);
    }
}

// The sample number of a whole row.
std::optional<std::uint64_t> rowSample(std::string_view line) {
    const auto fields = fieldsOf(line);
    if (fields.size() != std::size(kRowFields)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fieldFits(kRowFields[i], fields[i], false)) {
            return std::nullopt;
        }
    }
    std::uint64_t sample = 0;
    for (const char c : fields[0]) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (sample > (kLargestSample - digit) / 10) {
            return std::nullopt;  // more than 64 bits hold: no row the program wrote
        }
        sample = sample * 10 + digit;
    }
    return sample;
}

// The beginning of a row whose write a kill cut short.
bool rowBeginning(std::string_view line) {
    const auto fields = fieldsOf(line);
    if (line.empty() || fields.size() > std::size(kRowFields)) {
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fieldFits(kRowFields[i], fields[i], i + 1 == fields.size())) {
            return false;
        }
    }
    return true;
}

// Whether every whole line of the file is a row; a last line without its line end is left
// to examineLogEnd(). nullopt when the file cannot be read.
std::optional<bool> onlyWholeRows(int fd) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::string text;
    std::string chunk(kChunk, '\0');
    off_t at = 0;
    bool anyLine = false;
    for (;;) {
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), at);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return anyLine;
        }
        at += got;
        text.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t lineStart = 0;
        for (std::size_t newline = text.find('\n'); newline != std::string::npos;
             newline = text.find('\n', lineStart)) {
            if (!rowSample(std::string_view(text).substr(lineStart, newline - lineStart))) {
                return false;
            }
            anyLine = true;
            lineStart = newline + 1;
        }
        text.erase(0, lineStart);
        if (text.size() > kLogTailBytes) {
            return false;  // a line longer than any row
        }
    }
}

}  // namespace

LogStart classifyLogStart(std::string_view start) {
    if (start.empty()) {
        return LogStart::Empty;
    }
    const bool header = start.size() > kCsvHeader.size() &&
                        start.substr(0, kCsvHeader.size()) == kCsvHeader &&
                        start[kCsvHeader.size()] == '\n';
    return header ? LogStart::Log : LogStart::Foreign;
}

LogEnd examineLogEnd(std::string_view tail, bool fromStart) {
    LogEnd end;
    const bool ended = !tail.empty() && tail.back() == '\n';
    const std::string_view body = ended ? tail.substr(0, tail.size() - 1) : tail;
    const std::size_t newline = body.rfind('\n');
    if (newline == std::string_view::npos && !fromStart) {
        end.junk = true;  // a line longer than any row
        return end;
    }
    const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = body.substr(lineStart);
    if (ended && lineStart == 0 && fromStart && line == kCsvHeader) {
        return end;
    }
    if (const auto sample = rowSample(line)) {
        end.nextSample = *sample + 1;
        end.lineEndMissing = !ended;
        return end;
    }
    if (!ended && lineStart > 0 && rowBeginning(line)) {
        // The line before it decides, as if the cut row had never been written.
        end = examineLogEnd(tail.substr(0, lineStart), fromStart);
        end.cutShort = line.size();
        return end;
    }
    end.junk = true;
    return end;
}

LogFile::~LogFile() { close(); }

LogFile::Result LogFile::useStandardOutput() {
    close();
    m_fd = STDOUT_FILENO;
    m_own = false;
    m_continuing = false;
    return Result::Ready;
}

LogFile::Result LogFile::fail() {
    m_error = std::strerror(errno);
    close();
    return Result::Failed;
}

LogFile::Result LogFile::open(const std::string& path) {
    close();
    m_path = path;
    m_created = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        // There already, or a link to a file still to be made: never taken away again.
        m_created = false;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        m_created = false;
        m_error = std::strerror(errno);
        return Result::Failed;
    }
    m_fd = fd;
    m_own = true;
    // Held for the whole run: two runs writing one file would mix their rows.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            close();
            return Result::InUse;
        }
        return fail();
    }
    std::string start(kCsvHeader.size() + 1, '\0');
    const ssize_t got = ::pread(fd, start.data(), start.size(), 0);
    if (got < 0) {
        return fail();
    }
    start.resize(static_cast<std::size_t>(got));
    const LogStart kind = classifyLogStart(start);
    if (kind == LogStart::Empty) {
        m_continuing = false;
        return Result::Ready;
    }
    if (kind == LogStart::Foreign) {
        // A log that `copytruncate` rotated goes on with rows and no header.
        const std::optional<bool> rowsOnly = onlyWholeRows(fd);
        if (!rowsOnly) {
            return fail();
        }
        if (!*rowsOnly) {
            close();
            return Result::Foreign;
        }
    }
    m_continuing = true;
    if (!readEnd()) {
        return fail();
    }
    if (m_end.junk) {
        close();
        return Result::Junk;
    }
    return Result::Ready;
}

bool LogFile::readEnd() {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        return false;
    }
    m_size = st.st_size;
    const off_t from = m_size > off_t(kLogTailBytes) ? m_size - off_t(kLogTailBytes) : 0;
    std::string tail(static_cast<std::size_t>(m_size - from), '\0');
    const ssize_t got = ::pread(m_fd, tail.data(), tail.size(), from);
    if (got < 0) {
        return false;
    }
    tail.resize(static_cast<std::size_t>(got));
    m_end = examineLogEnd(tail, from == 0);
    return true;
}

bool LogFile::begin() {
    if (!m_continuing) {
        std::string header(kCsvHeader);
        header += '\n';
        return writeAll(header);
    }
    if (m_end.cutShort > 0 && ::ftruncate(m_fd, m_size - static_cast<off_t>(m_end.cutShort)) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    return !m_end.lineEndMissing || writeAll("\n");
}

void LogFile::abandon() {
    if (m_own && m_created) {
        // Only the empty file this run made, still under its name.
        struct stat mine {};
        struct stat named {};
        if (::fstat(m_fd, &mine) == 0 && mine.st_size == 0 && ::stat(m_path.c_str(), &named) == 0 &&
            named.st_ino == mine.st_ino && named.st_dev == mine.st_dev) {
            ::unlink(m_path.c_str());
        }
    }
    close();
}

bool LogFile::writeRow(const SampleRow& row) {
    m_row.clear();
    appendCsvRow(m_row, row);
    return writeAll(m_row);
}

bool LogFile::writeAll(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(m_fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_readerGone = errno == EPIPE;
            m_error = std::strerror(errno);
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void LogFile::close() {
    if (m_own && m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_own = false;
    m_created = false;
}
