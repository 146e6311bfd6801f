/*
 * Shows a CSV log on the plot page by page. FileView keeps the log and its current page together:
 * it opens on the last page, and a step replaces the page only once the new one has been read.
 * Drawing and looking up a column both place a sample by its distance from the page's first
 * number.
 */
#include "fileview.h"

#include <algorithm>
#include <array>
#include <utility>

#include "argumenttext.h"
#include "plot.h"

void drawPage(Canvas& canvas, const CsvPage& page, const TraceOptions& options) {
    // Beyond the cleared area a sweep leaves what was drawn before it: the window's
    // background under a first sweep, which the saved picture shows.
    canvas.Brush.Color = clSilver;
    canvas.FillRect(kPlotLeft, kPlotTop - 1, kPlotRight + 2, kPlotBottom + 1);
    ClearPlot(canvas);
    // Local to the call, so each drawing of a page starts from nothing carried over.
    std::uint8_t gridDrawn = 0;
    std::array<std::uint8_t, 4> levelState{};
    std::optional<std::uint64_t> previous;
    for (const SampleRow& row : page.rows) {
        // The page's first sample falls on kPlotLeft and its last 600 pixels to the right. A row
        // outside the page would land off the plot.
        const auto x = static_cast<std::uint16_t>(kPlotLeft + (row.sample - page.first));
        if (options.ch1) {
            DrawChannel(canvas, x, row.ch1, options.ch1Color, options.lineMode);
        }
        if (options.ch2) {
            DrawChannel(canvas, x, row.ch2, options.ch2Color, options.lineMode);
        }
        // Wherever a page's first row stands, and after a gap, the levels start without an
        // edge.
        if (!previous || *previous + 1 != row.sample) {
            // After sample 7, sample 8 goes on from the carried state, while 9 starts from its own
            // levels.
            levelState = LevelStateAfter(row.levels);
        }
        DrawLevels(canvas, static_cast<std::uint16_t>(x + 1), row.levels, levelState);
        DrawGrid(canvas, gridDrawn);
        previous = row.sample;
    }
}

FileView::FileView(std::filesystem::path path, std::unique_ptr<CsvLog> log, CsvPage page)
    : m_path(std::move(path)), m_log(std::move(log)), m_page(std::move(page)) {}

std::unique_ptr<FileView> FileView::open(const std::filesystem::path& path, std::string& problem) {
    auto log = CsvLog::open(path, problem);
    if (!log) {
        return nullptr;
    }
    auto page = log->lastPage();
    if (!page) {
        problem = log->problem();
        return nullptr;
    }
    return std::unique_ptr<FileView>(new FileView(path, std::move(log), std::move(*page)));
}

bool FileView::step(Step step, std::string& problem) {
    // The file's size is fixed at opening, so newer rows need a new log. The old log and page are
    // replaced only after both new ones were read.
    if (step == Step::End) {
        auto fresh = open(m_path, problem);
        if (!fresh) {
            return false;
        }
        m_log = std::move(fresh->m_log);
        m_page = std::move(fresh->m_page);
        return true;
    }
    std::optional<CsvPage> page;
    switch (step) {
        case Step::PageUp:
            page = m_log->pageBefore(m_page);
            break;
        case Step::PageDown:
            page = m_log->pageAfter(m_page);
            break;
        // End has returned above, so this is Home.
        default:
            page = m_log->firstPage();
            break;
    }
    if (!page) {
        problem = m_log->problem();
        return false;
    }
    m_page = std::move(*page);
    return true;
}

// A binary search, which needs rising rows. On a page from 1000, column 5 asks for 1005; with rows
// only at 1004 and 1006 the search stops at 1006 and the result is null. The pointer holds until a
// step replaces the page.
const SampleRow* FileView::rowAtColumn(std::uint64_t column) const {
    if (column >= CsvPage::kColumns) {
        return nullptr;
    }
    const std::uint64_t sample = m_page.first + column;
    const auto it = std::lower_bound(
        m_page.rows.begin(), m_page.rows.end(), sample,
        [](const SampleRow& row, std::uint64_t wanted) { return row.sample < wanted; });
    return it != m_page.rows.end() && it->sample == sample ? &*it : nullptr;
}

std::string FileView::statusText() const {
    std::string text = utf8Name(m_path.filename());
    if (!m_page.rows.empty()) {
        text += joined({" ", std::to_string(m_page.rows.front().sample), "-",
                        std::to_string(m_page.rows.back().sample)});
    }
    return text;
}
