#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "canvas.h"
#include "feedmessage.h"
#include "fileview.h"
#include "sweeprecord.h"

// The sweep a bench is drawing, followed from its feed and drawn on the watcher's canvas as
// the bench draws it. The window's feed names each sample's sweep and column; a log's feed
// goes 601 samples to a sweep by its sample numbers, as the file view pages a log. A sample
// of a later sweep, or of another run, starts a new sweep (the plot cleared as on the bench);
// one already drawn (a repeat after a reconnection, by run and sample) or of a sweep already
// left is not drawn again; one that arrives out of order is drawn in its own column.
class WatchedSweep {
  public:
    static constexpr std::size_t kColumns = kLastFeedColumn + 1;

    enum class Outcome {
        Drawn,
        NewSweep,  // drawn, after the plot was cleared for a new sweep
        Repeat,    // drawn before
        Late,      // of a sweep or a run already left
    };

    Outcome take(const FeedSample& sample, Canvas& canvas, const TraceOptions& options);
    // The whole sweep again, as the bench drew it, with the boxes and colours as they are now.
    void redraw(Canvas& canvas, const TraceOptions& options);

    // The sample drawn in that column (0 at the plot's left edge), or null. A window's sample
    // is numbered by its column, as on the bench; a log's keeps its number.
    const SampleRow* rowAtColumn(std::uint64_t column) const;
    bool complete() const { return m_rows[kColumns - 1].has_value(); }
    // The sweep's numbers in column order, as the bench saves them.
    SweepRecord record() const;

  private:
    struct Place {
        std::string run;
        std::uint64_t sweep = 0;
    };
    void startSweep(const FeedSample& sample, std::uint64_t sweep, Canvas& canvas);
    void drawColumn(std::uint16_t column, Canvas& canvas, const TraceOptions& options);

    std::optional<Place> m_current;
    std::deque<std::string> m_runsLeft;  // the latest few, for samples of theirs that come late
    std::array<std::optional<SampleRow>, kColumns> m_rows{};
    std::optional<std::uint16_t> m_lastDrawn;
    std::uint8_t m_gridDrawn = 0;
};
