// Arbitrary bytes as a sweep's or a log's CSV file: each line through the row reader (whole
// and as an end cut short), and the file through the page reader, its pages read in the
// order the input's first bytes choose. No input may crash a reader, and what they give
// keeps its invariants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "csvlog.h"
#include "csvrow.h"
#include "scratchfile.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void checkRowReader(std::string_view line) {
    const ParsedRow whole = parseCsvRow(line);
    check(whole.row.has_value() == whole.problem.empty());
    check(!whole.cutShort);
    const ParsedRow end = parseCsvRow(line, RowReading::MayBeCutShort);
    check(end.row.has_value() == whole.row.has_value());
    check(!(end.row && end.cutShort));
    if (whole.row) {
        // A row read is one the writer writes back, read as the same.
        std::string written;
        appendCsvRow(written, *whole.row);
        written.pop_back();
        const ParsedRow again = parseCsvRow(written);
        check(again.row.has_value());
        check(again.row->sample == whole.row->sample && again.row->ch1 == whole.row->ch1 &&
              again.row->ch2 == whole.row->ch2 && again.row->levels == whole.row->levels &&
              isoTime(again.row->time) == isoTime(whole.row->time));
    }
}

void checkPage(const CsvLog& log, const CsvPage& page) {
    check(page.first >= log.firstSample());
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        const std::uint64_t sample = page.rows[i].sample;
        check(sample >= page.first && sample <= page.last());
        check(sample >= log.firstSample() && sample <= log.lastSample());
        check(i == 0 || sample > page.rows[i - 1].sample);
    }
    check(page.begin <= page.end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch("log.csv");

    // The first byte says how many of the next bytes are steps between pages.
    const std::size_t steps = size == 0 ? 0 : std::min<std::size_t>(data[0] % 16, size - 1);
    const std::uint8_t* const script = data + 1;
    const std::size_t skip = size == 0 ? 0 : 1 + steps;
    const std::string_view file(reinterpret_cast<const char*>(data) + skip, size - skip);

    for (std::size_t start = 0; start <= file.size();) {
        const std::size_t newline = file.find('\n', start);
        checkRowReader(file.substr(start, newline - start));
        if (newline == std::string_view::npos) {
            break;
        }
        start = newline + 1;
    }

    scratch.write(data + skip, size - skip);
    std::string problem;
    auto log = CsvLog::open(scratch.file(), problem);
    check(!log == !problem.empty());
    if (!log) {
        return 0;
    }
    check(log->firstSample() <= log->lastSample());
    auto page = log->lastPage();
    for (std::size_t i = 0; page && i < steps; ++i) {
        checkPage(*log, *page);
        switch (script[i] % 4) {
            case 0:
                page = log->firstPage();
                break;
            case 1:
                page = log->lastPage();
                break;
            case 2:
                page = log->pageBefore(*page);
                break;
            default:
                page = log->pageAfter(*page);
                break;
        }
    }
    if (page) {
        checkPage(*log, *page);
    } else {
        check(!log->problem().empty());
    }
    return 0;
}
