/*
 * Keeps one sweep as 601 optional rows and draws it column by column. take() works out a sample's
 * sweep and column, rejects what is late or repeated, then stores the row and draws it, or redraws
 * everything when it lands left of the last drawn column. The rows are the source for redraws,
 * lookups and the saved record.
 */
#include "watchedsweep.h"

#include <algorithm>

#include "plot.h"

namespace {
constexpr std::size_t kRunsRemembered = 16;
}  // namespace

WatchedSweep::Outcome WatchedSweep::take(const FeedSample& sample, Canvas& canvas,
                                         const TraceOptions& options) {
    // A window's column is used as an index unchecked, so it must already be at most 600. A log's
    // sample 1300 falls in sweep 2, column 98.
    const bool window = sample.sweep && sample.column;
    const std::uint64_t sweep = window ? *sample.sweep : sample.row.sample / kColumns;
    const auto column =
        window ? *sample.column : static_cast<std::uint16_t>(sample.row.sample % kColumns);
    bool fresh = !m_current;
    if (m_current && sample.run == m_current->run) {
        if (sweep < m_current->sweep) {
            return Outcome::Late;
        }
        fresh = sweep > m_current->sweep;
    } else if (m_current) {
        if (std::find(m_runsLeft.begin(), m_runsLeft.end(), sample.run) != m_runsLeft.end()) {
            return Outcome::Late;
        }
        m_runsLeft.push_back(m_current->run);
        // Drops the oldest run, so the list stays bounded however often the bench restarts.
        if (m_runsLeft.size() > kRunsRemembered) {
            m_runsLeft.pop_front();
        }
        fresh = true;
    }
    if (fresh) {
        // Empties the rows, which is why only a sample of the current sweep can be a repeat.
        startSweep(sample, sweep, canvas);
    } else if (m_rows[column]) {
        return Outcome::Repeat;
    }
    SampleRow& row = m_rows[column].emplace(sample.row);
    if (window) {
        row.sample = column;
    }
    // With 0, 1 and 3 drawn, a late 2 changes the levels that column 3 starts from.
    if (m_lastDrawn && column < *m_lastDrawn) {
        // The columns to its right were drawn without it: all again, in their order.
        redraw(canvas, options);
    } else {
        drawColumn(column, canvas, options);
        m_lastDrawn = column;
    }
    return fresh ? Outcome::NewSweep : Outcome::Drawn;
}

void WatchedSweep::startSweep(const FeedSample& sample, std::uint64_t sweep, Canvas& canvas) {
    m_current = Place{sample.run, sweep};
    m_rows.fill(std::nullopt);
    m_lastDrawn.reset();
    // Goes back to 0 with each ClearPlot, since the grid is wiped too.
    m_gridDrawn = 0;
    ClearPlot(canvas);
}

void WatchedSweep::drawColumn(std::uint16_t column, Canvas& canvas, const TraceOptions& options) {
    // The row must be stored before this call; an empty one would be dereferenced.
    const SampleRow& row = *m_rows[column];
    const auto x = static_cast<std::uint16_t>(kPlotLeft + column);
    if (options.ch1) {
        DrawChannel(canvas, x, row.ch1, options.ch1Color, options.lineMode);
    }
    if (options.ch2) {
        DrawChannel(canvas, x, row.ch2, options.ch2Color, options.lineMode);
    }
    // The first column of a sweep never draws an edge; one after a column not received
    // starts without edges, as the file view draws a sample after a gap.
    std::array<std::uint8_t, 4> levelState{};
    if (column > 0) {
        levelState = LevelStateAfter(m_rows[column - 1] ? m_rows[column - 1]->levels : row.levels);
    }
    DrawLevels(canvas, static_cast<std::uint16_t>(x + 1), row.levels, levelState);
    DrawGrid(canvas, m_gridDrawn);
}

void WatchedSweep::redraw(Canvas& canvas, const TraceOptions& options) {
    // Before the first sample the canvas is left untouched.
    if (!m_current) {
        return;
    }
    ClearPlot(canvas);
    m_gridDrawn = 0;
    m_lastDrawn.reset();
    for (std::uint16_t column = 0; column < kColumns; ++column) {
        if (m_rows[column]) {
            drawColumn(column, canvas, options);
            m_lastDrawn = column;
        }
    }
}

// The pointer is into m_rows and holds only until the next sweep starts.
const SampleRow* WatchedSweep::rowAtColumn(std::uint64_t column) const {
    return column < kColumns && m_rows[column] ? &*m_rows[column] : nullptr;
}

// Columns not received are skipped, so the record may have fewer than 601 rows.
SweepRecord WatchedSweep::record() const {
    SweepRecord record;
    for (const auto& row : m_rows) {
        if (row) {
            record.add(*row);
        }
    }
    return record;
}
