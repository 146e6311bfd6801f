/*
 * Pages through a CSV file of samples without loading it whole: one reader walks lines forward,
 * another backward, and both hand each line that is not empty to a visitor. Opening runs
 * examine(), which settles the byte range that holds rows and the first and last sample numbers;
 * the page methods rely on these. A page carries its own byte offsets and sample numbers, so its
 * neighbour is read from where it begins or ends. A failure leaves its text in m_problem and comes
 * back as false or nullopt.
 */
#include "csvlog.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "argumenttext.h"
#include "csvrow.h"

namespace {

// Pages read 64 KiB at a time: a page of rows is about 36 KiB.
constexpr std::size_t kChunk = 64 * 1024;
// No row or header comes near this; a file without line ends is read no further.
constexpr std::size_t kLongestLine = 4096;
// Counting the lines before a bad one reads this much at a time, and no further than
// kCountedBytes into the file: beyond, the line is named by where it starts, so a bad line
// near the end of a big file is told without reading gigabytes first.
constexpr std::size_t kCountChunk = 1024 * 1024;
constexpr std::uint64_t kCountedBytes = 8 * kCountChunk;

// The later row's number comes first; pageTo(), which meets the rows in reverse, passes its
// arguments to match.
std::string notRising(std::uint64_t sample, std::uint64_t before) {
    return joined({"sample ", std::to_string(sample), " does not rise from the row before it (",
                   std::to_string(before), ")"});
}

}  // namespace

CsvLog::CsvLog(std::unique_ptr<ReadOnlyFile> file, std::string name)
    : m_file(std::move(file)), m_name(std::move(name)) {}

std::unique_ptr<CsvLog> CsvLog::open(const std::filesystem::path& path, std::string& problem) {
    const std::string name = utf8Name(path);
    std::string reason;
    auto file = ReadOnlyFile::open(path, reason);
    if (!file) {
        problem = joined({name, " cannot be read: ", reason});
        return nullptr;
    }
    // The constructor is private and so out of std::make_unique's reach. The log is of use only
    // once examine() has set its data range.
    std::unique_ptr<CsvLog> log(new CsvLog(std::move(file), name));
    if (!log->examine()) {
        problem = log->m_problem;
        return nullptr;
    }
    return log;
}

// The result is false on every path, so a caller sets the problem and fails in one return
// statement.
bool CsvLog::failWhole(const std::string& what) {
    m_problem = joined({m_name, " ", what});
    return false;
}

bool CsvLog::unreadable(const std::string& reason) {
    return failWhole(joined({"cannot be read: ", reason}));
}

// The line number is one more than the line ends before `at`: 1 when `at` is 0, 4 after three line
// ends. When the counting itself cannot read the file, that problem is told instead of `what`.
bool CsvLog::fail(std::uint64_t at, const std::string& what) {
    if (at > kCountedBytes) {
        m_problem = joined({m_name, ", the line at byte ", std::to_string(at), ": ", what});
        return false;
    }
    // Lines are counted only now: a page knows where its rows are, not their numbers.
    std::uint64_t line = 1;
    for (std::uint64_t offset = 0; offset < at;) {
        std::string reason;
        const auto chunk = m_file->readAt(
            offset, static_cast<std::size_t>(std::min<std::uint64_t>(kCountChunk, at - offset)),
            reason);
        // An empty chunk would leave offset where it is, and the loop would never end.
        if (!chunk || chunk->empty()) {
            return unreadable(chunk ? "it became shorter" : reason);
        }
        line += static_cast<std::uint64_t>(std::count(chunk->begin(), chunk->end(), '\n'));
        offset += chunk->size();
    }
    m_problem = joined({m_name, ", line ", std::to_string(line), ": ", what});
    return false;
}

// `from` must be the start of a line. The buffer holds the file's bytes from bufferStart on, and
// lineAt is where the next line to visit begins in it. A line's text is a view into the buffer, so
// a visitor must not keep it.
bool CsvLog::readForward(std::uint64_t from, const Visit& visit) {
    std::string buffer;
    std::uint64_t bufferStart = from;
    std::size_t lineAt = 0;
    for (;;) {
        const std::size_t newline = buffer.find('\n', lineAt);
        if (newline != std::string::npos) {
            // With bufferStart 100, lineAt 20 and the line end found at 49, the line starts at
            // byte 120, the next one at 150, and the text is the 29 bytes from 120.
            const Line line{bufferStart + lineAt, bufferStart + newline + 1,
                            std::string_view(buffer).substr(lineAt, newline - lineAt)};
            if (!isEmptyLine(line.text) && !visit(line)) {
                return true;
            }
            lineAt = newline + 1;
            continue;
        }
        const std::uint64_t readTo = bufferStart + buffer.size();
        if (readTo >= m_dataEnd) {
            // A last row without its line end.
            const std::string_view rest = std::string_view(buffer).substr(lineAt);
            if (!isEmptyLine(rest)) {
                // Here `next` is where the text itself ends, with no byte for a line end;
                // examine() knows an unfinished line by that.
                visit(Line{bufferStart + lineAt, readTo, rest});
            }
            return true;
        }
        // Only a line whose end is not in the buffer yet is measured, which keeps the buffer
        // within about one chunk and one longest line.
        if (buffer.size() - lineAt > kLongestLine) {
            return fail(bufferStart + lineAt, "it is longer than any row");
        }
        // Visited lines are dropped and the partial one moves to the front. bufferStart moves
        // along, so readTo is still the byte after the buffer.
        buffer.erase(0, lineAt);
        bufferStart += lineAt;
        lineAt = 0;
        std::string reason;
        const auto chunk = m_file->readAt(
            readTo, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, m_dataEnd - readTo)),
            reason);
        if (!chunk) {
            return unreadable(reason);
        }
        if (chunk->empty()) {
            return unreadable("it became shorter");
        }
        buffer += *chunk;
    }
}

// The mirror of readForward(): visits the lines before `to`, last one first, down to m_dataStart.
// `to` must be the start of a line or the end of the data. Everything in the buffer from lineEnd
// on has been visited.
bool CsvLog::readBackward(std::uint64_t to, const Visit& visit) {
    std::string buffer;
    std::uint64_t bufferStart = to;
    std::size_t lineEnd = 0;  // where the line to visit ends in the buffer, its line end included
    for (;;) {
        if (lineEnd > 0) {
            // The line's own end is set aside before the one in front of it is looked for. With
            // "a", a line end, "bc" and a line end in the buffer, lineEnd is 5, textEnd 4, the
            // search finds index 1 and the text is the two bytes from 2.
            const std::size_t textEnd = buffer[lineEnd - 1] == '\n' ? lineEnd - 1 : lineEnd;
            // With textEnd 0, the subtraction would wrap round and rfind() would find the line's
            // own end.
            const std::size_t newline =
                textEnd == 0 ? std::string::npos : buffer.rfind('\n', textEnd - 1);
            // Without a line end in front, the line is whole only when the buffer reaches down to
            // m_dataStart; otherwise its beginning is still to be read.
            if (newline != std::string::npos || bufferStart == m_dataStart) {
                const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
                const Line line{bufferStart + start, bufferStart + lineEnd,
                                std::string_view(buffer).substr(start, textEnd - start)};
                if (!isEmptyLine(line.text) && !visit(line)) {
                    return true;
                }
                lineEnd = start;
                continue;
            }
            if (lineEnd > kLongestLine) {
                return fail(bufferStart, "it is longer than any row");
            }
        }
        if (bufferStart <= m_dataStart) {
            return true;
        }
        buffer.resize(lineEnd);
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, bufferStart - m_dataStart));
        std::string reason;
        const auto chunk = m_file->readAt(bufferStart - length, length, reason);
        if (!chunk) {
            return unreadable(reason);
        }
        // A short chunk cannot be used as it can in readForward(): it would leave a gap before the
        // bytes already held.
        if (chunk->size() != length) {
            return unreadable("it became shorter");
        }
        buffer.insert(0, *chunk);
        bufferStart -= length;
        lineEnd += length;
    }
}

std::optional<SampleRow> CsvLog::rowOn(const Line& line) {
    ParsedRow parsed = parseCsvRow(line.text);
    if (!parsed.row) {
        fail(line.start, parsed.problem);
    }
    return parsed.row;
}

// The order matters: m_dataEnd first, as readForward() stops there, then m_dataStart, then
// m_dataEnd again to leave out an unfinished last line, and only then the first and last rows. The
// rows between are checked when a page reads them.
bool CsvLog::examine() {
    m_dataEnd = m_file->size();
    if (m_dataEnd == 0) {
        return failWhole("is empty");
    }
    std::string reason;
    const auto start = m_file->readAt(0, kCsvHeader.size(), reason);
    if (!start) {
        return unreadable(reason);
    }
    if (isUtf16Text(*start)) {
        return failWhole(
            "is UTF-16 text: the file view reads CSV files in UTF-8 (a spreadsheet's \"CSV "
            "UTF-8\")");
    }
    // A spreadsheet's "CSV UTF-8" puts a byte-order mark before the first line.
    m_dataStart = byteOrderMarkLength(*start);
    bool known = false;
    // The visitor stops at the first line it gets, whatever that is. It may move m_dataStart, as
    // readForward() has its own copy of the starting offset.
    if (!readForward(m_dataStart, [&](const Line& line) {
            if (isCsvHeader(line.text)) {
                m_dataStart = line.next;
                known = true;
                return false;
            }
            const ParsedRow parsed = parseCsvRow(line.text);
            if (!parsed.row) {
                fail(line.start, joined({"it is neither the header of a sweep's or a log's file (",
                                         kCsvHeader, ") nor a row: ", parsed.problem}));
                return false;
            }
            // A log that rotation cut goes on without its header.
            known = true;
            return false;
        })) {
        return false;
    }
    if (!known) {
        // An empty m_problem means that no line was visited; otherwise the visitor has already set
        // the reason.
        return m_problem.empty() ? failWhole("holds no rows, only empty lines") : false;
    }
    // A last line without its line end may be a row still being written: it counts only
    // when it is whole.
    if (!readBackward(m_dataEnd, [&](const Line& line) {
            // A text of 30 bytes with its line end spans 31; one cut off by the end of the file
            // spans just its 30.
            const bool ended = line.next - line.start > line.text.size();
            if (!ended && !parseCsvRow(line.text).row && !isCsvHeader(line.text)) {
                m_dataEnd = line.start;
            }
            return false;
        })) {
        return false;
    }
    if (m_dataEnd <= m_dataStart) {
        return failWhole("holds no rows, only the header");
    }
    std::optional<SampleRow> first;
    std::optional<SampleRow> last;
    bool bad = false;
    if (!readForward(m_dataStart,
                     [&](const Line& line) {
                         // A visitor can only ask to stop, so a line that does not parse is told
                         // through `bad`.
                         bad = !(first = rowOn(line));
                         return false;
                     }) ||
        bad) {
        return false;
    }
    if (!readBackward(m_dataEnd,
                      [&](const Line& line) {
                          bad = !(last = rowOn(line));
                          return false;
                      }) ||
        bad) {
        return false;
    }
    m_firstSample = first->sample;
    m_lastSample = last->sample;
    if (m_lastSample < m_firstSample) {
        return failWhole(
            joined({"does not rise in its sample numbers: the first row is sample ",
                    std::to_string(m_firstSample), ", the last ", std::to_string(m_lastSample)}));
    }
    return true;
}

// `previous` is the sample number of the row before `from`, if there is one. It moves on with each
// row taken, so the rise is checked across page borders as well as within the page.
std::optional<CsvPage> CsvLog::pageFrom(std::uint64_t first, std::uint64_t from,
                                        std::optional<std::uint64_t> previous) {
    CsvPage page;
    page.first = first;
    page.begin = from;
    page.end = from;
    bool bad = false;
    const bool read = readForward(from, [&](const Line& line) {
        const auto row = rowOn(line);
        if (!row) {
            bad = true;
            return false;
        }
        if (previous && row->sample <= *previous) {
            // fail() returns false, so this sets the problem and makes `bad` true at once.
            bad = !fail(line.start, notRising(row->sample, *previous));
            return false;
        }
        // A page from 1000 takes samples up to 1600. The row beyond has been checked for its rise
        // but is not kept, and page.end stays in front of it.
        if (row->sample > page.last()) {
            return false;
        }
        if (page.rows.empty()) {
            page.begin = line.start;
        }
        page.rows.push_back(*row);
        page.end = line.next;
        previous = row->sample;
        return true;
    });
    if (!read || bad) {
        return std::nullopt;
    }
    return page;
}

// Works as pageFrom() does, but up the file: `following` is the number each row must stay below,
// page.end stays at `to`, and page.begin moves back with each row taken.
std::optional<CsvPage> CsvLog::pageTo(std::uint64_t first, std::uint64_t to,
                                      std::optional<std::uint64_t> following) {
    CsvPage page;
    page.first = first;
    page.begin = to;
    page.end = to;
    std::uint64_t followingStart = to;
    bool bad = false;
    const bool read = readBackward(to, [&](const Line& line) {
        const auto row = rowOn(line);
        if (!row) {
            bad = true;
            return false;
        }
        if (following && row->sample >= *following) {
            // Read from the start, the row after this one is where the numbers fall.
            bad = !fail(followingStart, notRising(*following, row->sample));
            return false;
        }
        if (row->sample < page.first) {
            return false;
        }
        page.rows.push_back(*row);
        page.begin = line.start;
        following = row->sample;
        followingStart = line.start;
        return true;
    });
    if (!read || bad) {
        return std::nullopt;
    }
    // The rows were gathered last first; CsvPage needs them rising, and FileView::rowAtColumn()
    // searches them on that ground.
    std::reverse(page.rows.begin(), page.rows.end());
    return page;
}

// The page that ends on the last sample: for samples 0 to 5000 it starts at 4400. For 10 to 300
// the subtraction would go below zero, so 0 stands in and the result is 10.
std::uint64_t CsvLog::lastPageFirst() const {
    const std::uint64_t span = CsvPage::kColumns - 1;
    return std::max(m_firstSample, m_lastSample >= span ? m_lastSample - span : 0);
}

std::optional<CsvPage> CsvLog::firstPage() { return pageFrom(m_firstSample, m_dataStart, {}); }

std::optional<CsvPage> CsvLog::lastPage() { return pageTo(lastPageFirst(), m_dataEnd, {}); }

// Steps by sample numbers, not by rows. The last page may overlap the one before it: when it
// starts at 4400, a page from 4000 leads to 4400, not to 4601.
std::optional<CsvPage> CsvLog::pageAfter(const CsvPage& page) {
    const std::uint64_t endFirst = lastPageFirst();
    if (page.first >= endFirst || page.rows.empty()) {
        return page;
    }
    std::uint64_t first = page.first + CsvPage::kColumns;
    if (first >= endFirst) {
        return lastPage();
    }
    // Numbers the file lacks for a whole page are passed over.
    std::optional<SampleRow> next;
    bool bad = false;
    if (!readForward(page.end,
                     [&](const Line& line) {
                         bad = !(next = rowOn(line));
                         return false;
                     }) ||
        bad) {
        return std::nullopt;
    }
    // After a page from 1000 the next would cover 1601 to 2201. A row at 2201 still fits there,
    // while one at 2202 becomes the start of the page.
    if (next && next->sample > first + CsvPage::kColumns - 1) {
        first = next->sample;
        if (first >= endFirst) {
            return lastPage();
        }
    }
    return pageFrom(first, page.end, page.rows.back().sample);
}

std::optional<CsvPage> CsvLog::pageBefore(const CsvPage& page) {
    if (page.first <= m_firstSample || page.rows.empty()) {
        return page;
    }
    // This also keeps the subtraction below from going under the file's first sample: with that at
    // 0, a page from 601 steps to 0, and one from 600 gets the first page.
    if (page.first < m_firstSample + CsvPage::kColumns) {
        return firstPage();
    }
    std::uint64_t first = page.first - CsvPage::kColumns;
    std::optional<SampleRow> previous;
    bool bad = false;
    if (!readBackward(page.begin,
                      [&](const Line& line) {
                          bad = !(previous = rowOn(line));
                          return false;
                      }) ||
        bad) {
        return std::nullopt;
    }
    if (previous && previous->sample < first) {
        // The gap is wider than a page, so the page is to end on the previous row: a row at 3000
        // gives 2400 to 3000. Where that would start before the file's first sample, the first
        // page is given.
        if (previous->sample < m_firstSample + CsvPage::kColumns - 1) {
            return firstPage();
        }
        first = previous->sample - (CsvPage::kColumns - 1);
    }
    return pageTo(first, page.begin, page.rows.front().sample);
}

std::filesystem::path pathFromUtf8(const std::string& text) {
    // A path made from plain char text is read in the system's narrow encoding, which on Windows
    // need not be UTF-8; char8_t text is always UTF-8.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Name(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool isCsvFileArgument(const std::string& argument) {
    constexpr std::string_view kSuffix = ".csv";
    // ".csv" alone does not count, and the length test must come first, as front() needs a text
    // that is not empty.
    if (argument.size() <= kSuffix.size() || argument.front() == '-') {
        return false;
    }
    const std::string_view end =
        std::string_view(argument).substr(argument.size() - kSuffix.size());
    // Only the argument's letters are lowered, as kSuffix already is. std::tolower() must not get
    // a negative char, hence the cast.
    return std::equal(end.begin(), end.end(), kSuffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}
