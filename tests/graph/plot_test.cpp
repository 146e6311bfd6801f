/*
 * Draws on an in-memory canvas and checks the plot pixel by pixel: channel samples, level strokes,
 * grid and clearing. The drawing functions get their memory from the caller, as the array of
 * previous levels and the flag that says the level band lines are already there, so the tests
 * carry both from call to call. The closing random test draws the same steps on two canvases and
 * holds DrawGrid against a plain repaint of the whole grid.
 */
#include "plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 872;
constexpr int kHeight = 591;

struct Pixel {
    int x;
    int y;
    TColor color;
    bool operator==(const Pixel&) const = default;
};

// Lets GoogleTest show a pixel readably when lists differ. The stream is set back to decimal
// because the hex setting would otherwise stick to the coordinates printed next.
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << p.x << "," << p.y << " #" << std::hex << p.color << std::dec << ")";
}

// Every pixel that differs from the snapshot, with its new colour, row by row.
std::vector<Pixel> changes(const PixelImage& before, const Canvas& canvas) {
    std::vector<Pixel> out;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (before.at(x, y) != canvas.pixel(x, y)) {
                out.push_back({x, y, canvas.pixel(x, y)});
            }
        }
    }
    return out;
}

struct Point {
    int x;
    int y;
};

// A dotted grid line: only grey dots and white gaps, and both of them.
void expectDotted(const Canvas& canvas, Point from, Point to) {
    // Each part of the step is -1, 0 or 1: from (240,500) to (240,100) it is (0,-1). The line must
    // be horizontal, vertical or exactly diagonal, or the walk would miss `to` and not stop there.
    // Both end points are checked.
    const Point step{(to.x > from.x) - (to.x < from.x), (to.y > from.y) - (to.y < from.y)};
    int dots = 0;
    int gaps = 0;
    for (Point p = from;; p = {p.x + step.x, p.y + step.y}) {
        const TColor c = canvas.pixel(p.x, p.y);
        EXPECT_TRUE(c == clGray || c == clWhite) << p.x << "," << p.y << " #" << std::hex << c;
        dots += c == clGray;
        gaps += c == clWhite;
        if (p.x == to.x && p.y == to.y) break;
    }
    EXPECT_GT(dots, 0) << "line from " << from.x << "," << from.y;
    EXPECT_GT(gaps, 0) << "line from " << from.x << "," << from.y;
}

class PlotTest : public testing::Test {
  protected:
    // Silver is neither of the colours expectDotted accepts, so a gap through which the background
    // shows fails.
    Canvas canvas{kWidth, kHeight, clSilver};
};

// ---- Analog channels ----

struct ChannelCase {
    const char* name;
    std::uint16_t value;
    int row;
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ChannelRow : public PlotTest, public testing::WithParamInterface<ChannelCase> {
  protected:
    // Returns what one sample changes; the pen starts out as another operation left it.
    std::vector<Pixel> drawSample(bool lineMode) {
        ClearPlot(canvas);
        canvas.Pen = {clBlack, 2, psDot};
        // Taken after the clearing, so that only the sample's own pixels count as changes.
        const PixelImage before = canvas.image();
        DrawChannel(canvas, kX, GetParam().value, clOlive, lineMode);
        EXPECT_EQ(canvas.Pen.Color, clOlive);
        EXPECT_EQ(canvas.Pen.Width, 1);
        EXPECT_EQ(canvas.Pen.Style, psSolid);
        return changes(before, canvas);
    }
    static constexpr int kX = 333;
};

TEST_P(ChannelRow, MapsTheRawValueToItsRow) {
    EXPECT_EQ(ValueToRow(GetParam().value), GetParam().row);
}

TEST_P(ChannelRow, DotModePaintsTheRowAndTheOneAbove) {
    const int row = GetParam().row;
    // Listed from the top down, the order in which changes() scans the canvas; the same two pixels
    // the other way round would not compare equal.
    const std::vector<Pixel> expected{{kX, row - 1, clOlive}, {kX, row, clOlive}};
    EXPECT_EQ(drawSample(false), expected);
}

TEST_P(ChannelRow, LineModePaintsFromTheZeroVoltRowUpToBelowTheValue) {
    std::vector<Pixel> expected;
    // The value's own row stays unpainted in this mode: V100 lies on row 350, and its bar starts
    // at 351.
    for (int y = GetParam().row + 1; y <= kZeroVoltRow; ++y) expected.push_back({kX, y, clOlive});
    EXPECT_EQ(drawSample(true), expected);
}

// Within range the row is 400 less half the value, rounded down, so 0 and 1 share row 400, and 600
// and 601 share row 100. From 602 on a value counts as over range and falls back to row 400.
INSTANTIATE_TEST_SUITE_P(Plot, ChannelRow,
                         testing::Values(ChannelCase{"V0", 0, 400}, ChannelCase{"V1", 1, 400},
                                         ChannelCase{"V2", 2, 399}, ChannelCase{"V100", 100, 350},
                                         ChannelCase{"V500", 500, 150},
                                         ChannelCase{"V600", 600, 100},
                                         ChannelCase{"V601", 601, 100},
                                         ChannelCase{"V602OverRange", 602, 400},
                                         ChannelCase{"V65535OverRange", 65535, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Output levels ----

constexpr TColor kLevelColors[4] = {clBlue, clGreen, clPurple, clMaroon};

struct Stroke {
    int from;
    int to;
};

// The binding part of a 2-pixel stroke: in column x it covers `from` up to, not including,
// `to`; its second pixel lies in a neighbouring column, whichever.
void expectStroke(const Canvas& canvas, int x, TColor color, Stroke s) {
    // The stroke may run up or down. For {419, 431} rows 419 to 430 must have the colour while 431
    // and 418 must not.
    const int dir = s.to > s.from ? 1 : -1;
    for (int y = s.from; y != s.to; y += dir) EXPECT_EQ(canvas.pixel(x, y), color) << x << "," << y;
    EXPECT_NE(canvas.pixel(x, s.to), color) << "end point " << x << "," << s.to;
    EXPECT_NE(canvas.pixel(x, s.from - dir), color) << "before start " << x << "," << s.from - dir;

    // The whole canvas is searched, so the colour may occur nowhere but in this stroke. The total
    // fixes the width: {419, 431} is 12 rows long and needs 24 pixels.
    int count = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int cx = 0; cx < canvas.width(); ++cx) {
            if (canvas.pixel(cx, y) != color) continue;
            ++count;
            EXPECT_LE(std::abs(cx - x), 1) << "stray pixel " << cx << "," << y;
        }
    }
    EXPECT_EQ(count, 2 * std::abs(s.to - s.from)) << "a solid stroke 2 pixels wide";
}

// Bits 3 to 0 of levelByte belong to HH, HL, LH and LL, in the order of the arrays. The state
// holds the opposite of the bit, 1 for low and 0 for high: 0x05 leaves {1, 0, 1, 0}.
struct LevelCase {
    const char* name;
    std::uint16_t x;
    std::uint8_t levelByte;
    std::array<std::uint8_t, 4> stateBefore;
    std::array<Stroke, 4> strokes;  // HH, HL, LH, LL
    std::array<std::uint8_t, 4> stateAfter;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelColumn : public PlotTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(LevelColumn, DrawsOneStrokePerTrace) {
    const LevelCase& c = GetParam();
    ClearPlot(canvas);
    // Starts with a width and a style other than those expected afterwards, so DrawLevels has to
    // set both itself.
    canvas.Pen = {clBlack, 1, psDot};
    std::array<std::uint8_t, 4> state = c.stateBefore;
    DrawLevels(canvas, c.x, c.levelByte, state);

    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        expectStroke(canvas, c.x, kLevelColors[k], c.strokes[k]);
    }
    EXPECT_EQ(state, c.stateAfter);
    EXPECT_EQ(canvas.Pen.Width, 2);
    EXPECT_EQ(canvas.Pen.Style, psSolid);
}

// A steady level covers two rows, for HL 439 and 440 when high, 449 and 450 when low. An edge
// starts at the old level: a fall from 439 runs on to 450, while a rise from 449 stops at 442,
// short of the rows a steady high would cover.
constexpr std::array<Stroke, 4> kAllLower{{{429, 431}, {449, 451}, {469, 471}, {489, 491}}};
// 0x05 after 0x0A: HH and LH fall, HL and LL rise.
constexpr std::array<Stroke, 4> kAlternating{{{419, 431}, {449, 441}, {459, 471}, {489, 481}}};

// Column 181 has no predecessor in the sweep: with 0x05 after {0, 1, 0, 1} it gets four steady
// strokes, where column 300 gets four edges from the same input.
INSTANTIATE_TEST_SUITE_P(
    Plot, LevelColumn,
    testing::Values(
        LevelCase{"FirstColumnAllLowNoEdges", 181, 0x00, {0, 0, 0, 0}, kAllLower, {1, 1, 1, 1}},
        LevelCase{"HighNibbleIgnoredF0", 181, 0xF0, {0, 0, 0, 0}, kAllLower, {1, 1, 1, 1}},
        LevelCase{"FirstColumnIgnoresState",
                  181,
                  0x05,
                  {0, 1, 0, 1},
                  {{{429, 431}, {439, 441}, {469, 471}, {479, 481}}},
                  {1, 0, 1, 0}},
        LevelCase{"EdgeInEveryTrace", 300, 0x05, {0, 1, 0, 1}, kAlternating, {1, 0, 1, 0}},
        LevelCase{"HighNibbleIgnoredF5", 300, 0xF5, {0, 1, 0, 1}, kAlternating, {1, 0, 1, 0}},
        LevelCase{"SteadyLevels",
                  781,
                  0x0A,
                  {0, 1, 0, 1},
                  {{{419, 421}, {449, 451}, {459, 461}, {489, 491}}},
                  {0, 1, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotTest, HhTraceFollowsItsBitsFromTheFirstColumn) {
    const int bits[] = {1, 1, 0, 0, 1, 1};
    const Stroke strokes[] = {{419, 421}, {419, 421}, {419, 431},
                              {429, 431}, {429, 421}, {419, 421}};
    // Only this array passes from column to column, since each gets a new canvas. Low before a
    // high bit would mean a rise, yet column 181 must show the steady stroke {419, 421}; the fall
    // comes in column 183, the rise in 185.
    std::array<std::uint8_t, 4> state{1, 1, 1, 1};  // whatever a previous sweep left
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // A fresh canvas per column, so the neighbouring strokes cannot hide a wrong end point.
        Canvas column(kWidth, kHeight, clSilver);
        ClearPlot(column);
        const auto x = static_cast<std::uint16_t>(181 + i);
        DrawLevels(column, x, static_cast<std::uint8_t>(bits[i] << 3), state);
        expectStroke(column, x, clBlue, strokes[i]);
        EXPECT_EQ(state[0], bits[i] ? 0 : 1);
    }
}

// ---- Grid and clearing ----

TEST_F(PlotTest, GridLinesAreOpaqueAndStayInTheirPlaces) {
    // Zero asks for the level band lines too; DrawGrid paints them and sets the flag.
    std::uint8_t gridDrawn = 0;
    const PixelImage before = canvas.image();
    DrawGrid(canvas, gridDrawn);

    EXPECT_EQ(gridDrawn, 1);
    for (int x = 240; x <= 780; x += 60) expectDotted(canvas, {x, 500}, {x, 100});
    for (int y = 150; y <= 350; y += 50) expectDotted(canvas, {180, y}, {779, y});
    for (int y = 410; y <= 490; y += 10) expectDotted(canvas, {180, y}, {779, y});
    for (int x = 180; x <= 779; ++x) EXPECT_EQ(canvas.pixel(x, 400), clGray) << x;
    int zeroVolt = 0;
    // Column 200 lies on no vertical line, and the nearest other horizontal lines are at 350 and
    // 410, so grey found here belongs to the 0 V line alone.
    for (int y = 397; y <= 403; ++y) zeroVolt += canvas.pixel(200, y) == clGray;
    EXPECT_EQ(zeroVolt, 2) << "the 0 V line is 2 pixels thick";

    // Nothing beyond the lines: not row 99 or 501, not column 180 or 781, not row 500
    // between the vertical lines.
    for (const Pixel& p : changes(before, canvas)) {
        // The white gaps differ from the silver background as well, so they too must lie on a
        // line.
        const bool vertical =
            p.x >= 240 && p.x <= 780 && (p.x - 180) % 60 == 0 && p.y >= 100 && p.y <= 500;
        const bool across =
            p.x >= 180 && p.x <= 779 &&
            ((p.y >= 150 && p.y <= 350 && p.y % 50 == 0) || (p.y >= 399 && p.y <= 401) ||
             (p.y >= 410 && p.y <= 490 && p.y % 10 == 0));
        EXPECT_TRUE(vertical || across) << p;
    }

    EXPECT_EQ(canvas.Pen.Color, clGray);
    EXPECT_EQ(canvas.Pen.Width, 1);
    EXPECT_EQ(canvas.Pen.Style, psDot);
}

TEST_F(PlotTest, GridCoversTracesOnItsLines) {
    ClearPlot(canvas);
    std::uint8_t gridDrawn = 0;
    std::array<std::uint8_t, 4> state{};
    // Value 600 lies on row 100, so the green bar fills column 240 from row 101 down; a single
    // green pixel left there fails expectDotted below.
    DrawChannel(canvas, 240, 600, clGreen, true);   // a bar up a vertical grid line
    DrawChannel(canvas, 250, 100, clOlive, false);  // rows 349 and 350
    DrawChannel(canvas, 260, 0, clOlive, false);    // rows 399 and 400
    DrawLevels(canvas, 300, 0x0A, state);           // in a vertical grid column
    DrawGrid(canvas, gridDrawn);

    expectDotted(canvas, {240, 500}, {240, 100});
    expectDotted(canvas, {300, 500}, {300, 100});
    expectDotted(canvas, {180, 350}, {779, 350});
    // Row 349 is next to the grid line, not on it, so the upper pixel of the dot must survive
    // while the one on row 350 is covered.
    EXPECT_EQ(canvas.pixel(250, 349), clOlive);
    EXPECT_EQ(canvas.pixel(260, 400), clGray);
}

TEST_F(PlotTest, LevelBandLinesOncePerSweep) {
    std::uint8_t gridDrawn = 0;
    std::array<std::uint8_t, 4> state{};
    // The high HH stroke covers rows 419 and 420. The grid follows the stroke, so the band line
    // can cover it only in the call that still finds the flag at 0.
    auto sample = [&](std::uint16_t x) {
        DrawLevels(canvas, x, 0x08, state);  // HH on its upper line, across row 420
        DrawGrid(canvas, gridDrawn);
    };

    for (int sweep = 0; sweep < 2; ++sweep) {
        SCOPED_TRACE(sweep);
        ClearPlot(canvas);
        // Has to go with each clearing: ClearPlot wipes the band lines, and with the flag still at
        // 1 they would not come back.
        gridDrawn = 0;
        // The first sample's stroke lies under the band line, the second one's on top.
        sample(181);
        EXPECT_NE(canvas.pixel(181, 420), clBlue);
        expectDotted(canvas, {400, 470}, {420, 470});
        sample(182);
        EXPECT_EQ(canvas.pixel(182, 420), clBlue);
    }
}

bool sameRow(const Canvas& a, const Canvas& b, int y) {
    return std::memcmp(a.image().row(y), b.image().row(y),
                       static_cast<std::size_t>(a.width()) * sizeof(std::uint32_t)) == 0;
}

bool sameImage(const Canvas& a, const Canvas& b) {
    for (int y = 0; y < a.height(); ++y) {
        if (!sameRow(a, b, y)) return false;
    }
    return true;
}

// The rows and columns the grid can paint: only there can a grid repaint differ first.
bool sameGridLines(const Canvas& a, const Canvas& b) {
    std::vector<int> rows{399, 400};
    for (int y = 150; y <= 350; y += 50) rows.push_back(y);
    for (int y = 410; y <= 490; y += 10) rows.push_back(y);
    for (const int y : rows) {
        if (!sameRow(a, b, y)) return false;
    }
    // One row more than the lines have at either end, which are 100 and 500, so a line drawn too
    // long is noticed.
    for (int y = 99; y <= 501; ++y) {
        const std::uint32_t* rowA = a.image().row(y);
        const std::uint32_t* rowB = b.image().row(y);
        for (int x = 240; x <= 780; x += 60) {
            if (rowA[x] != rowB[x]) return false;
        }
    }
    return true;
}

// The grid as a full redraw paints it: every line over the whole plot, in this order.
void drawWholeGrid(Canvas& canvas, std::uint8_t& gridDrawn) {
    // LineTo leaves out its end point, which is why the lines aim at 99 and 780 to finish on 100
    // and 779. At width 2 the dotted pen paints the solid 0 V line; the width then goes back to 1
    // for the dotted band lines and for the pen state compared afterwards.
    canvas.Pen = {clGray, 1, psDot};
    for (int x = 240; x <= 780; x += 60) {
        canvas.MoveTo(x, 500);
        canvas.LineTo(x, 99);
    }
    for (int y = 150; y <= 350; y += 50) {
        canvas.MoveTo(180, y);
        canvas.LineTo(780, y);
    }
    canvas.Pen.Width = 2;
    canvas.MoveTo(180, 400);
    canvas.LineTo(780, 400);
    canvas.Pen.Width = 1;
    if (gridDrawn == 0) {
        gridDrawn = 1;
        for (int y = 410; y <= 490; y += 10) {
            canvas.MoveTo(180, y);
            canvas.LineTo(780, y);
        }
    }
}

// Two canvases take the same random drawing; one gets DrawGrid, the other the full
// redraw. Besides the measurement's own order (channels, levels one column on, grid) the
// steps come in any order, as handlers running inside a wait can draw them: several
// samples between two grids, a sweep restarted or cleared midway, a changed brush.
TEST(GridRepaint, MatchesTheFullRedrawAfterAnyDrawing) {
    Canvas fast(kWidth, kHeight, clSilver);
    Canvas full(kWidth, kHeight, clSilver);
    std::uint8_t fastDrawn = 0;
    std::uint8_t fullDrawn = 0;
    std::array<std::uint8_t, 4> levels{};
    std::uint16_t plotX = kPlotLeft;
    std::uint8_t levelByte = 0;
    bool lineMode = false;
    // A fixed seed repeats the same steps in each run, so a reported step number can be
    // reproduced. The plain remainder is used because the standard distributions may give
    // different numbers from one library to another.
    std::mt19937 random(74);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto chance = [&](int perMille) { return below(1000) < perMille; };
    auto value = [&] {
        // One value in twenty is over range, 602 to 65535; the others are 0 to 601.
        return static_cast<std::uint16_t>(chance(50) ? 602 + below(64934) : below(602));
    };
    // Runs `draw` twice, so random numbers must be taken before the call; taken inside, they would
    // differ between the canvases.
    auto both = [&](auto draw) {
        draw(fast);
        draw(full);
    };

    int grids = 0;
    for (int step = 0; step < 10000; ++step) {
        // Out of 1000 picks, 3 clear the plot, 3 change the brush, 20 draw a lone sample at any
        // column, and the other 974 take an ordinary measurement step.
        const int pick = below(1000);
        if (pick < 3) {
            // Mostly a new sweep; sometimes a column far on, so that a short run
            // still reaches every part of the plot.
            plotX = static_cast<std::uint16_t>(chance(500) ? kPlotLeft : kPlotLeft + below(601));
            fastDrawn = fullDrawn = 0;
            levels = {};
            both([](Canvas& c) { ClearPlot(c); });
        } else if (pick < 6) {
            const TColor brush = chance(500) ? clWhite : static_cast<TColor>(random() & 0xFFFFFF);
            // The colour stays in force until the next ClearPlot, which sets the brush to white
            // again.
            both([&](Canvas& c) { c.Brush.Color = brush; });
        } else if (pick < 26) {
            const auto x = static_cast<std::uint16_t>(below(kWidth));
            const std::uint16_t v = value();
            const bool bar = chance(500);
            both([&](Canvas& c) { DrawChannel(c, x, v, clRed, bar); });
        } else {
            if (chance(30)) lineMode = !lineMode;
            if (chance(200)) levelByte = static_cast<std::uint8_t>(random());
            const std::uint16_t ch1 = value();
            const std::uint16_t ch2 = value();
            // DrawLevels updates the state it is given, so the first call works on a copy;
            // otherwise the second canvas would start from the new levels and miss the edges.
            auto levelsFast = levels;
            both([&](Canvas& c) {
                DrawChannel(c, plotX, ch1, clGreen, lineMode);
                DrawChannel(c, plotX, ch2, clOlive, lineMode);
            });
            const auto next = static_cast<std::uint16_t>(plotX + 1);
            DrawLevels(fast, next, levelByte, levelsFast);
            DrawLevels(full, next, levelByte, levels);
            // Past the right edge the sweep goes on at the left without a clearing, so new samples
            // land on old traces and the flags stay set.
            plotX = next > kPlotRight ? kPlotLeft : next;
            // About one step in seven goes without a grid, so that several samples can pile up
            // before the next one.
            if (chance(850)) {
                DrawGrid(fast, fastDrawn);
                drawWholeGrid(full, fullDrawn);
                ++grids;
                ASSERT_EQ(fastDrawn, fullDrawn) << "step " << step;
                ASSERT_TRUE(sameGridLines(fast, full)) << "step " << step;
                // The rest is drawn alike on both; a whole comparison now and then
                // catches a stray pixel.
                if (grids % 32 == 0) {
                    ASSERT_TRUE(sameImage(fast, full)) << "step " << step;
                }
                ASSERT_EQ(fast.Pen.Color, full.Pen.Color);
                ASSERT_EQ(fast.Pen.Width, full.Pen.Width);
                ASSERT_EQ(fast.Pen.Style, full.Pen.Style);
            }
        }
    }
    EXPECT_TRUE(sameImage(fast, full));
    // About 8300 grids are expected from 10000 steps; the bound makes sure that the comparisons
    // above really took place.
    EXPECT_GT(grids, 5000);
}

TEST_F(PlotTest, ClearPlotFillsOnlyTheInsideOfThePlotArea) {
    // Red everywhere first, so that paint outside the plot area shows, and so that the white brush
    // afterwards can only come from ClearPlot.
    canvas.Brush.Color = clRed;
    canvas.FillRect(0, 0, kWidth, kHeight);
    ClearPlot(canvas);

    EXPECT_EQ(canvas.Brush.Color, clWhite);
    // The plot area, 180,100 to 779,499 inclusive.
    const auto cleared = [](int x, int y) { return x >= 180 && x <= 779 && y >= 100 && y <= 499; };
    // Counted rather than checked one by one, since a wrong fill could otherwise report up to
    // 515352 failures.
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            wrong += canvas.pixel(x, y) != (cleared(x, y) ? clWhite : clRed);
        }
    }
    EXPECT_EQ(wrong, 0);
    // Points just beyond the top, right and bottom edges, so that a failure names the side that
    // was overrun.
    EXPECT_EQ(canvas.pixel(500, 99), clRed);
    EXPECT_EQ(canvas.pixel(780, 300), clRed);
    EXPECT_EQ(canvas.pixel(500, 500), clRed);
    EXPECT_EQ(canvas.pixel(781, 300), clRed);
}

}  // namespace
