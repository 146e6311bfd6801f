#include "csvlog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include "canvas.h"
#include "csvrow.h"
#include "fileview.h"
#include "plot.h"
#include "textfolder.h"

namespace {

const std::string kHeaderLine = std::string(kCsvHeader) + "\n";

// The time of day wraps after 86400 samples while the date stays: sample 5000 gets 01:23:20, ch1
// 192, ch2 408 and levels 10; sample 100000 gets 03:46:40. ch1 and ch2 add up to 600.
SampleRow rowFor(std::uint64_t sample) {
    const int second = static_cast<int>(sample % 86400);
    return {sample,
            {2026, 12, 15, second / 3600, second / 60 % 60, second % 60, 250},
            static_cast<std::uint16_t>(sample % 601),
            static_cast<std::uint16_t>(600 - sample % 601),
            static_cast<std::uint8_t>(sample / 7 % 16)};
}

// The rows numbered first..last as the program writes them.
std::string rows(std::uint64_t first, std::uint64_t last) {
    // Both ends are included, so rows(700, 700) is one line; a first above last gives an empty
    // string.
    std::string text;
    for (std::uint64_t sample = first; sample <= last; ++sample) {
        appendCsvRow(text, rowFor(sample));
    }
    return text;
}

// front() and back() need a page with at least one row.
std::uint64_t firstRow(const CsvPage& page) { return page.rows.front().sample; }
std::uint64_t lastRow(const CsvPage& page) { return page.rows.back().sample; }

class CsvLogPages : public ::testing::Test {
  protected:
    std::unique_ptr<CsvLog> open(const std::string& text) {
        m_folder.write("log.csv", text);
        std::string problem;
        auto log = CsvLog::open(m_folder.path() / "log.csv", problem);
        // EXPECT, not ASSERT, because ASSERT_TRUE cannot be used in a function that returns a
        // value. The log may therefore come back null, and a test has to check it before use.
        EXPECT_TRUE(log) << problem;
        return log;
    }
    TextFolder m_folder;
};

// A night with a time-out stretch: numbers 1000..1499 missing.
TEST_F(CsvLogPages, StepPageByPageAndLeaveMissingNumbersAsEmptyColumns) {
    auto log = open(kHeaderLine + rows(0, 999) + rows(1500, 2999));
    ASSERT_TRUE(log);
    auto page = log->lastPage();
    ASSERT_TRUE(page);
    // 2999 - 600: the last page is aligned to the last row, not to a multiple of 601.
    EXPECT_EQ(page->first, 2399u);
    EXPECT_EQ(page->rows.size(), 601u);
    EXPECT_EQ(firstRow(*page), 2399u);

    page = log->pageBefore(*page);
    ASSERT_TRUE(page) << log->problem();
    EXPECT_EQ(page->first, 1798u);
    EXPECT_EQ(firstRow(*page), 1798u);
    EXPECT_EQ(lastRow(*page), 2398u);

    // Columns 0..302 of this page are numbers the file lacks.
    page = log->pageBefore(*page);
    ASSERT_TRUE(page) << log->problem();
    EXPECT_EQ(page->first, 1197u);
    EXPECT_EQ(firstRow(*page), 1500u);
    EXPECT_EQ(page->rows.size(), 1797u - 1500u + 1);

    page = log->pageBefore(*page);
    ASSERT_TRUE(page) << log->problem();
    // 1197 - 601. Rows 596..999 exist; the other 197 columns, 1000..1196, are empty.
    EXPECT_EQ(page->first, 596u);
    EXPECT_EQ(lastRow(*page), 999u);

    // Less than a page is left before it: the first page, from the first row.
    page = log->pageBefore(*page);
    ASSERT_TRUE(page) << log->problem();
    // 596 - 601 would fall below the first row, so the page starts at 0 and overlaps the one just
    // left.
    EXPECT_EQ(page->first, 0u);
    EXPECT_EQ(lastRow(*page), 600u);
    EXPECT_EQ(log->pageBefore(*page)->first, 0u);

    page = log->pageAfter(*page);
    ASSERT_TRUE(page) << log->problem();
    // Forward steps add 601 from here, so the borders differ from those met on the way back: 0,
    // 601, 1202, 1803.
    EXPECT_EQ(page->first, 601u);
    EXPECT_EQ(lastRow(*page), 999u);
    page = log->pageAfter(*page);
    ASSERT_TRUE(page) << log->problem();
    EXPECT_EQ(page->first, 1202u);
    EXPECT_EQ(firstRow(*page), 1500u);
    // The first step reaches 1803. The second would cover 2404..3004, beyond row 2999, and is
    // pulled back to the last page.
    page = log->pageAfter(*page);
    page = log->pageAfter(*page);
    ASSERT_TRUE(page) << log->problem();
    EXPECT_EQ(page->first, 2399u) << "the last page, not one past the last row";
    EXPECT_EQ(log->pageAfter(*page)->first, 2399u);
}

TEST_F(CsvLogPages, AWholePageOfMissingNumbersIsPassedOver) {
    // A run that restarted much later.
    auto log = open(kHeaderLine + rows(0, 9) + rows(100000, 100009));
    ASSERT_TRUE(log);
    auto page = log->lastPage();
    ASSERT_TRUE(page);
    // 100009 - 600, although the ten rows fill only the last ten columns.
    EXPECT_EQ(page->first, 99409u);
    EXPECT_EQ(page->rows.size(), 10u);
    page = log->pageBefore(*page);
    ASSERT_TRUE(page);
    // The page directly before, 98808..99408, has no rows, so the step goes on to the one that
    // holds rows 0..9.
    EXPECT_EQ(page->first, 0u);
    EXPECT_EQ(page->rows.size(), 10u);
    page = log->pageAfter(*page);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->first, 99409u);
}

TEST_F(CsvLogPages, ALogContinuedAfterRotationHasNoHeader) {
    auto log = open(rows(5000, 5700));
    ASSERT_TRUE(log);
    // Without a header the first line is itself a row and must be counted as one.
    EXPECT_EQ(log->firstSample(), 5000u);
    EXPECT_EQ(log->lastPage()->first, 5100u);
    EXPECT_EQ(log->firstPage()->first, 5000u);
    EXPECT_EQ(lastRow(*log->firstPage()), 5600u);
}

// A sweep's numbers fill the plot as the sweep did, column n being sample n; the value
// under the pointer is the file's row, with its time.
TEST_F(CsvLogPages, ASweepsFileFillsThePlotColumnByColumn) {
    m_folder.write("QM0.csv", kHeaderLine + rows(0, 600));
    std::string problem;
    auto view = FileView::open(m_folder.path() / "QM0.csv", problem);
    ASSERT_TRUE(view) << problem;
    EXPECT_EQ(view->page().first, 0u);
    EXPECT_EQ(view->statusText(), "QM0.csv 0-600");
    ASSERT_NE(view->rowAtColumn(300), nullptr);
    EXPECT_EQ(readoutText(*view->rowAtColumn(300)), readoutText(rowFor(300)));
    // Columns run from 0 to 600, so 601 is the first one past the page.
    EXPECT_EQ(view->rowAtColumn(601), nullptr);
}

TEST_F(CsvLogPages, AGrowingLogShowsItsRowsAsOpenedAndEndReadsItAnew) {
    // The row being written when it was opened is left out without complaint.
    std::string cut = rows(700, 700);
    // Twenty characters end inside the time field, and the line end is cut off as well.
    cut.resize(20);
    m_folder.write("log.csv", kHeaderLine + rows(0, 699) + cut);
    std::string problem;
    auto view = FileView::open(m_folder.path() / "log.csv", problem);
    ASSERT_TRUE(view) << problem;
    EXPECT_EQ(lastRow(view->page()), 699u);

    // Appends the rest of row 700 first, so that the file holds whole rows 0..900 without a break.
    std::ofstream(m_folder.path() / "log.csv", std::ios::binary | std::ios::app)
        << rows(700, 700).substr(20) << rows(701, 900);
    ASSERT_TRUE(view->step(FileView::Step::PageUp, problem)) << problem;
    ASSERT_TRUE(view->step(FileView::Step::PageDown, problem)) << problem;
    EXPECT_EQ(lastRow(view->page()), 699u) << "rows written since opening are not read";
    ASSERT_TRUE(view->step(FileView::Step::End, problem)) << problem;
    // End moves the last page from 99..699 to 300..900.
    EXPECT_EQ(lastRow(view->page()), 900u);
    EXPECT_EQ(view->statusText(), "log.csv 300-900");
    ASSERT_TRUE(view->step(FileView::Step::Home, problem)) << problem;
    EXPECT_EQ(view->statusText(), "log.csv 0-600");
}

// A bad row that opening did not read is found when its page is read; the page stays.
TEST_F(CsvLogPages, ABadRowFarBackIsFoundOnItsPage) {
    std::string text = kHeaderLine + rows(0, 99) + "100,garbage\n" + rows(101, 2000);
    m_folder.write("log.csv", text);
    std::string problem;
    auto view = FileView::open(m_folder.path() / "log.csv", problem);
    ASSERT_TRUE(view) << problem;
    EXPECT_FALSE(view->step(FileView::Step::Home, problem));
    EXPECT_EQ(problem,
              (m_folder.path() / "log.csv").string() + ", line 102: it has 2 fields, a row has 10");
    EXPECT_EQ(view->page().first, 1400u);
}

// What a spreadsheet's "CSV UTF-8" saves: a byte-order mark first, "\r\n" line ends, an
// empty line at the end; and empty lines between rows.
TEST_F(CsvLogPages, AByteOrderMarkAndEmptyLinesAreTaken) {
    std::string crlf;
    for (const char c : rows(0, 700)) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    for (const std::string& text :
         {"\xEF\xBB\xBF" + kHeaderLine + crlf + "\r\n", "\xEF\xBB\xBF" + rows(0, 700) + "\n",
          "\n" + kHeaderLine + rows(0, 300) + "\n\n" + rows(301, 700) + "\n"}) {
        auto log = open(text);
        ASSERT_TRUE(log);
        EXPECT_EQ(log->firstSample(), 0u);
        EXPECT_EQ(log->lastSample(), 700u);
        auto page = log->firstPage();
        ASSERT_TRUE(page) << log->problem();
        EXPECT_EQ(page->rows.size(), 601u);
        page = log->lastPage();
        ASSERT_TRUE(page) << log->problem();
        EXPECT_EQ(page->rows.size(), 601u);
        page = log->pageBefore(*page);
        ASSERT_TRUE(page) << log->problem();
        EXPECT_EQ(firstRow(*page), 0u);
    }
}

// A repeated number is a bad line wherever it is met: on opening (on the last page), by Home
// (the first), and paging down or up onto the page it is on, also where the two rows stand
// on either side of a page's end.
TEST_F(CsvLogPages, ARepeatedSampleNumberIsABadLineWhereverItIsMet) {
    const std::string name = (m_folder.path() / "log.csv").string();
    std::string problem;

    m_folder.write("log.csv", kHeaderLine + rows(0, 650) + rows(650, 700));
    EXPECT_FALSE(FileView::open(m_folder.path() / "log.csv", problem));
    EXPECT_EQ(problem, name + ", line 653: sample 650 does not rise from the row before it (650)");

    m_folder.write("log.csv", kHeaderLine + rows(0, 300) + rows(300, 2000));
    auto view = FileView::open(m_folder.path() / "log.csv", problem);
    ASSERT_TRUE(view) << problem;
    EXPECT_FALSE(view->step(FileView::Step::Home, problem));
    EXPECT_EQ(problem, name + ", line 303: sample 300 does not rise from the row before it (300)");

    // 1201 ends the second page from the start; its repeat is the row after it.
    const std::string atTheEnd =
        name + ", line 1204: sample 1201 does not rise from the row before it (1201)";
    m_folder.write("log.csv", kHeaderLine + rows(0, 1201) + rows(1201, 3000));
    view = FileView::open(m_folder.path() / "log.csv", problem);
    ASSERT_TRUE(view) << problem;
    ASSERT_TRUE(view->step(FileView::Step::Home, problem)) << problem;
    EXPECT_FALSE(view->step(FileView::Step::PageDown, problem));
    EXPECT_EQ(view->page().first, 0u);
    EXPECT_EQ(problem, atTheEnd);
    ASSERT_TRUE(view->step(FileView::Step::End, problem)) << problem;
    EXPECT_TRUE(view->step(FileView::Step::PageUp, problem)) << problem;
    EXPECT_FALSE(view->step(FileView::Step::PageUp, problem));
    EXPECT_EQ(problem, atTheEnd);
}

// Drawn with a gap: the columns of missing numbers stay white, and the levels after
// the gap start without an edge.
TEST(PageDrawing, MissingNumbersLeaveTheirColumnsEmpty) {
    CsvPage page;
    SampleRow low = rowFor(0);
    // Moved away from ch2, which is 600 in both rows, so that the green pixels checked below can
    // only be ch1's.
    low.ch1 = 310;
    low.levels = 0;
    SampleRow high = low;
    high.sample = 10;
    // Only this one bit differs between the two rows, so an edge could only come from its change
    // across the gap.
    high.levels = 0b1000;
    page.rows = {low, high};
    Canvas canvas(872, 591, clSilver);
    drawPage(canvas, page, TraceOptions{});
    EXPECT_EQ(canvas.pixel(kPlotLeft, ValueToRow(310)), clGreen);
    EXPECT_EQ(canvas.pixel(kPlotLeft + 5, ValueToRow(310)), clWhite);
    EXPECT_EQ(canvas.pixel(kPlotLeft + 10, ValueToRow(310)), clGreen);
    // HH: down at column 181, up at 191 with no stroke between its lines.
    EXPECT_EQ(canvas.pixel(kPlotLeft + 11, 420), clBlue);
    EXPECT_EQ(canvas.pixel(kPlotLeft + 11, 425), clWhite);
    EXPECT_EQ(canvas.pixel(kPlotLeft + 5, 430), clWhite);
}

// A page that begins inside a gap: the levels, all low, start without an edge.
TEST(PageDrawing, LevelsStartWithoutAnEdgeWhereverTheFirstRowIs) {
    CsvPage page;
    SampleRow low = rowFor(5);
    low.levels = 0;
    page.rows = {low};
    Canvas canvas(872, 591, clSilver);
    drawPage(canvas, page, TraceOptions{});
    // HH: its lower line only, nothing above it.
    EXPECT_EQ(canvas.pixel(kPlotLeft + 5, 429), clBlue);
    for (int y = 422; y < 428; ++y) {
        EXPECT_EQ(canvas.pixel(kPlotLeft + 5, y), clWhite) << y;
    }
}

struct BadFileCase {
    const char* label;
    const char* content;  // null: a folder
    const char* problem;  // after the file's name
};

// GoogleTest finds this by the parameter's type and prints the label instead of the struct's raw
// bytes.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.label; }

class BadFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFile, IsNamedWithItsFirstBadLine) {
    TextFolder folder;
    const auto path = folder.path() / "file.csv";
    if (GetParam().content == nullptr) {
        std::filesystem::create_directory(path);
    } else {
        folder.write("file.csv", GetParam().content);
    }
    std::string problem;
    EXPECT_FALSE(FileView::open(path, problem));
    EXPECT_EQ(problem, path.string() + GetParam().problem);
}

const std::string kBadInTheMiddle = kHeaderLine + rows(0, 2) + "3,x\n" + rows(4, 6);
const std::string kOutOfRange =
    kHeaderLine + rows(0, 0) + "1,2026-12-15T00:00:01.250,70000,1,700.00,0.01,0,0,0,0\n";
const std::string kFalling = kHeaderLine + rows(0, 5) + rows(3, 3) + rows(6, 9);
const std::string kUtf16("\xFF\xFEs\0a\0m\0p\0", 10);
// Far beyond the lines counted before a bad one is named: named by where it starts.
const std::string kBigStart = kHeaderLine + rows(0, 200'000);
const std::string kBigWithABadEnd = kBigStart + "200001,x\n";
const std::string kBadEndProblem =
    ", the line at byte " + std::to_string(kBigStart.size()) + ": it has 2 fields, a row has 10";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFile,
    ::testing::Values(
        BadFileCase{"NotACsv", "\x89PNG\r\n\x1a\n\x00\x00",
                    ", line 1: it is neither the header of a sweep's or a log's file "
                    "(sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL) nor a row: it has 1 field, a "
                    "row has 10"},
        BadFileCase{"HeaderOnly", "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n",
                    " holds no rows, only the header"},
        BadFileCase{"BadRowInTheMiddle", kBadInTheMiddle.c_str(),
                    ", line 5: it has 2 fields, a row has 10"},
        BadFileCase{"ValueOutOfRange", kOutOfRange.c_str(),
                    ", line 3: ch1 \"70000\" is not a whole number from 0 to 65535"},
        BadFileCase{"NumbersFallBack", kFalling.c_str(),
                    ", line 8: sample 3 does not rise from the row before it (5)"},
        BadFileCase{"Empty", "", " is empty"},
        BadFileCase{"EmptyLinesOnly", "\xEF\xBB\xBF\r\n\n", " holds no rows, only empty lines"},
        BadFileCase{"Utf16", kUtf16.c_str(),
                    " is UTF-16 text: the file view reads CSV files in UTF-8 (a spreadsheet's "
                    "\"CSV UTF-8\")"},
        BadFileCase{"BadLineAtTheEndOfABigFile", kBigWithABadEnd.c_str(), kBadEndProblem.c_str()},
        BadFileCase{"Folder", nullptr, " cannot be read: it is a folder, not a file"}));

}  // namespace
