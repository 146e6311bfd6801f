#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readonlyfile.h"
#include "sweeprecord.h"

// The samples one plot shows: 601 sample numbers from `first`, one per column, and the
// rows of the file that carry them. A number the file lacks is a column without a row.
struct CsvPage {
    static constexpr std::uint64_t kColumns = 601;

    std::uint64_t first = 0;
    std::vector<SampleRow> rows;  // rising sample numbers, all within the page
    std::uint64_t begin = 0;      // where the first row's line starts in the file
    std::uint64_t end = 0;        // where the line after the last row starts

    std::uint64_t last() const { return first + kColumns - 1; }
};

// A sweep's file (QMn.csv) or a log of any length, read a page at a time: opening reads
// the header, the first row and the last, and a page reads only its own rows and the
// line on either side, so a log of a year opens as quickly as one of a night. The sample
// numbers must rise from row to row; a log continued after rotation may lack the header.
// Every problem names the file and the first bad line found.
class CsvLog {
  public:
    // Null with the problem in `problem`.
    static std::unique_ptr<CsvLog> open(const std::filesystem::path& path, std::string& problem);

    const std::string& name() const { return m_name; }
    std::uint64_t firstSample() const { return m_firstSample; }
    std::uint64_t lastSample() const { return m_lastSample; }

    // Each nullopt with the problem in problem(). Stepping past either end gives the first
    // or the last page; a step onto numbers the file lacks altogether goes on to the next
    // numbers it has.
    std::optional<CsvPage> firstPage();
    std::optional<CsvPage> lastPage();
    std::optional<CsvPage> pageBefore(const CsvPage& page);
    std::optional<CsvPage> pageAfter(const CsvPage& page);
    const std::string& problem() const { return m_problem; }

  private:
    struct Line {
        std::uint64_t start = 0;
        std::uint64_t next = 0;  // where the line after it starts
        std::string_view text;   // without its line end
    };
    // false from a visit stops the reading; false from the reading is a failure.
    using Visit = std::function<bool(const Line&)>;

    CsvLog(std::unique_ptr<ReadOnlyFile> file, std::string name);
    bool examine();
    bool readForward(std::uint64_t from, const Visit& visit);
    bool readBackward(std::uint64_t to, const Visit& visit);
    // The row on the line, or nullopt with the problem set.
    std::optional<SampleRow> rowOn(const Line& line);
    // Rows after `from` up to the page's last number, rising from `previous`.
    std::optional<CsvPage> pageFrom(std::uint64_t first, std::uint64_t from,
                                    std::optional<std::uint64_t> previous);
    // Rows before `to` down to the page's first number, falling from `following`.
    std::optional<CsvPage> pageTo(std::uint64_t first, std::uint64_t to,
                                  std::optional<std::uint64_t> following);
    std::uint64_t lastPageFirst() const;
    bool fail(std::uint64_t at, const std::string& what);
    bool failWhole(const std::string& what);
    bool unreadable(const std::string& reason);

    std::unique_ptr<ReadOnlyFile> m_file;
    std::string m_name;
    std::uint64_t m_dataStart = 0;  // after the header, or 0 without one
    std::uint64_t m_dataEnd = 0;    // after the last whole row
    std::uint64_t m_firstSample = 0;
    std::uint64_t m_lastSample = 0;
    std::string m_problem;
};

// A path from text in UTF-8 and back: a command line's and a message's text.
std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8Name(const std::filesystem::path& path);

// Whether a command line's argument names a CSV file to show ("night.csv", "QM0.CSV")
// rather than an option or a stray word.
bool isCsvFileArgument(const std::string& argument);
