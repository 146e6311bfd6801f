#include "plot.h"

#include <algorithm>

namespace {

constexpr int kGridStepX = 60;
constexpr int kGridStepY = 50;
constexpr int kFirstGridRow = 150;
constexpr int kLastGridRow = 350;
constexpr int kFirstBandRow = 410;
constexpr int kLastBandRow = 490;
constexpr int kBandStep = 10;

// The first level column of a sweep: no edge is drawn there.
constexpr std::uint16_t kFirstLevelColumn = kPlotLeft + 1;

struct LevelTrace {
    TColor color;
    int base;  // upper line from base to base + 2, lower line from base + 10 to base + 12
};

// HH, HL, LH, LL: bits 3 down to 0 of the level byte.
constexpr std::array<LevelTrace, 4> kLevelTraces{{
    {clBlue, 419},
    {clGreen, 439},
    {clPurple, 459},
    {clMaroon, 479},
}};

// LevelState values: the trace was last drawn on its upper (bit 1) or lower (bit 0) line.
constexpr std::uint8_t kUpper = 0;
constexpr std::uint8_t kLower = 1;

}  // namespace

void ClearPlot(Canvas& canvas) {
    canvas.Brush.Color = clWhite;
    canvas.FillRect(kPlotLeft, kPlotTop, kPlotRight, kPlotBottom);
}

namespace {

// A gap of the dotted row 150: it shows the brush the grid was drawn with.
constexpr int kGapRow = kFirstGridRow;

// The brush colour fills the gaps of the dotted lines, so a changed brush calls for them
// all. A gap in a column nothing has drawn on since the grid last ran still shows the
// brush of then.
bool brushChanged(const Canvas& canvas, ColumnSpan dirty) {
    for (const int x : {kPlotLeft + 1, kPlotRight - 1}) {
        if (x < dirty.first || x > dirty.last) {
            return canvas.pixel(x, kGapRow) != canvas.Brush.Color;
        }
    }
    return true;
}

// The grid lines, in the order of a full redraw, but only where they cross the columns
// first..last: what a full redraw leaves there depends on nothing outside them.
void drawGridColumns(Canvas& canvas, int first, int last) {
    canvas.Pen.Width = 1;
    canvas.Pen.Color = clGray;
    canvas.Pen.Style = psDot;
    for (int x = kPlotLeft + kGridStepX; x <= kPlotRight; x += kGridStepX) {
        if (x >= first && x <= last) {
            canvas.MoveTo(x, kPlotBottom);
            canvas.LineTo(x, kPlotTop - 1);
        }
    }
    // The rows end before kPlotRight. Their dots fall on even steps from kPlotLeft, so a
    // part starts on such a step to keep them in place.
    const int end = std::min(last + 1, kPlotRight);
    if (first >= end) return;
    const int start = first - (first - kPlotLeft) % 2;
    for (int y = kFirstGridRow; y <= kLastGridRow; y += kGridStepY) {
        canvas.MoveTo(start, y);
        canvas.LineTo(end, y);
    }
    // At width 2 the pen draws solid, so the 0 V line stands out from the dotted grid.
    canvas.Pen.Width = 2;
    canvas.MoveTo(start, kZeroVoltRow);
    canvas.LineTo(end, kZeroVoltRow);
}

}  // namespace

void DrawGrid(Canvas& canvas, std::uint8_t& GridDrawn) {
    ColumnSpan dirty = canvas.takeChangedColumns();
    dirty.first = std::max(dirty.first, kPlotLeft);
    dirty.last = std::min(dirty.last, kPlotRight);
    if (brushChanged(canvas, dirty)) {
        dirty = {kPlotLeft, kPlotRight};
    }
    drawGridColumns(canvas, dirty.first, dirty.last);
    canvas.takeChangedColumns();
    // The level traces of later samples are drawn over the band lines, so these go
    // down only once per sweep. They count as drawn over the grid: the next call
    // repaints the grid across them, as a full redraw would.
    if (GridDrawn == 0) {
        GridDrawn = 1;
        canvas.Pen.Width = 1;
        for (int y = kFirstBandRow; y <= kLastBandRow; y += kBandStep) {
            canvas.MoveTo(kPlotLeft, y);
            canvas.LineTo(kPlotRight, y);
        }
    }
    canvas.Pen.Width = 1;
}

int ValueToRow(std::uint16_t value) {
    // In 16-bit arithmetic a value above 601 wraps below row 100 or past row 400;
    // both land on the 0 V row.
    const auto h = static_cast<std::uint16_t>(value / 2);
    auto y = static_cast<std::uint16_t>(static_cast<std::uint16_t>(300 - h) + 100);
    if (y > kZeroVoltRow) y = kZeroVoltRow;
    if (y < kPlotTop) y = kZeroVoltRow;
    return y;
}

void DrawChannel(Canvas& canvas, std::uint16_t x, std::uint16_t value, TColor color,
                 bool lineMode) {
    canvas.Pen.Color = color;
    canvas.Pen.Width = 1;
    canvas.Pen.Style = psSolid;
    const int y = ValueToRow(value);
    if (lineMode) {
        canvas.MoveTo(x, kZeroVoltRow);
        canvas.LineTo(x, y);
    } else {
        canvas.MoveTo(x, y - 1);
        canvas.LineTo(x, y + 1);
    }
}

void DrawLevels(Canvas& canvas, std::uint16_t x, std::uint8_t levelByte,
                std::array<std::uint8_t, 4>& LevelState) {
    canvas.Pen.Width = 2;
    canvas.Pen.Style = psSolid;
    for (std::size_t k = 0; k < kLevelTraces.size(); ++k) {
        const LevelTrace& trace = kLevelTraces[k];
        canvas.Pen.Color = trace.color;
        const bool high = (levelByte >> (3 - k)) & 1;
        const std::uint8_t level = high ? kUpper : kLower;
        if (x == kFirstLevelColumn) LevelState[k] = level;
        const int from = LevelState[k] == kUpper ? trace.base : trace.base + 10;
        const int to = high ? trace.base + 2 : trace.base + 12;
        canvas.MoveTo(x, from);
        canvas.LineTo(x, to);
        LevelState[k] = level;
    }
}

std::array<std::uint8_t, 4> LevelStateAfter(std::uint8_t levelByte) {
    std::array<std::uint8_t, 4> state{};
    for (std::size_t k = 0; k < state.size(); ++k) {
        state[k] = ((levelByte >> (3 - k)) & 1) != 0 ? kUpper : kLower;
    }
    return state;
}
