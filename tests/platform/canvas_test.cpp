/*
 * Draws with lines, fills and pens on a small in-memory canvas and checks the result pixel by
 * pixel. A table of cases pairs a drawing function with a picture of the pixels it should leave;
 * one parameterised test runs each case on a fresh silver canvas, compares the picture cell by
 * cell, then scans the whole image for stray changes. Separate tests cover what pictures can't
 * show: the byte order in memory, the rectangles passed to the change listener, and the
 * independence of a copied image.
 */
#include "canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 872;
constexpr int kHeight = 591;

// Expected pixels, one string per row starting at a case's origin:
//   '.' untouched silver background   'W' white (the brush)   'R' red (the pen)
//   'd' a pixel of a dotted line: pen or brush colour, never what was under it
//   '?' the second pixel of a wide pen: pen colour or untouched, the side being free
// Everything outside the drawn rows must stay silver.
struct Point {
    int x = 0;
    int y = 0;
};

// The rows must be non-empty and equally long, because the checked area takes its width from the
// first row and its height from the row count.
struct CanvasCase {
    const char* name;
    Point origin;
    std::function<void(Canvas&)> draw;
    std::vector<std::string> rows;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter in failure messages.
void PrintTo(const CanvasCase& c, std::ostream* os) { *os << c.name; }

// Renders the actual pixels over the case's area for the failure trace. It can't tell which cells
// were 'd' or '?', so those appear as the colour found, and '#' marks a colour outside the three
// expected ones.
std::string describe(const Canvas& canvas, const CanvasCase& c) {
    std::string out;
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        for (std::size_t col = 0; col < c.rows[r].size(); ++col) {
            const TColor p = canvas.pixel(c.origin.x + static_cast<int>(col),
                                          c.origin.y + static_cast<int>(r));
            out += p == clSilver ? '.' : p == clWhite ? 'W' : p == clRed ? 'R' : '#';
        }
        out += '\n';
    }
    return out;
}

class CanvasConventions : public testing::TestWithParam<CanvasCase> {};

TEST_P(CanvasConventions, PaintsExactlyTheExpectedPixels) {
    const CanvasCase& c = GetParam();
    Canvas canvas(kWidth, kHeight, clSilver);
    // Only the pen is set here; the brush keeps its initial colour, which the 'W' cells expect to
    // be white.
    canvas.Pen.Color = clRed;
    c.draw(canvas);
    SCOPED_TRACE("actual:\n" + describe(canvas, c));

    // Tallies for rules that no single cell can prove; they are checked once all the rows are
    // read.
    int corePen = 0;
    int widePen = 0;
    int dotsPen = 0;
    int dotsBrush = 0;
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        for (std::size_t col = 0; col < c.rows[r].size(); ++col) {
            const int x = c.origin.x + static_cast<int>(col);
            const int y = c.origin.y + static_cast<int>(r);
            const TColor p = canvas.pixel(x, y);
            switch (c.rows[r][col]) {
                case '.':
                    EXPECT_EQ(p, clSilver) << x << "," << y;
                    break;
                case 'W':
                    EXPECT_EQ(p, clWhite) << x << "," << y;
                    break;
                case 'R':
                    EXPECT_EQ(p, clRed) << x << "," << y;
                    ++corePen;
                    break;
                case '?':
                    EXPECT_TRUE(p == clRed || p == clSilver) << x << "," << y;
                    widePen += p == clRed;
                    break;
                case 'd':
                    EXPECT_TRUE(p == clRed || p == clWhite) << x << "," << y;
                    dotsPen += p == clRed;
                    dotsBrush += p == clWhite;
                    break;
                default:
                    FAIL() << "bad cell";
            }
        }
    }
    // Each 'R' cell has a '?' on both sides, and only one of the two may be painted. A vertical
    // line of 4 pixels has 4 'R' and 8 '?' cells, of which exactly 4 must be red.
    if (canvas.Pen.Width == 2) {
        EXPECT_EQ(widePen, corePen) << "a 2-pixel pen doubles each pixel";
    }
    // A solid line in either colour would satisfy every 'd' cell, so both colours have to turn up.
    if (dotsPen + dotsBrush > 0) {
        EXPECT_GT(dotsPen, 0);
        EXPECT_GT(dotsBrush, 0);
    }

    // Both bounds are inclusive: six columns from origin 0 give a right edge of 5.
    const int areaRight = c.origin.x + static_cast<int>(c.rows.front().size()) - 1;
    const int areaBottom = c.origin.y + static_cast<int>(c.rows.size()) - 1;
    const auto inArea = [&](int x, int y) {
        return x >= c.origin.x && x <= areaRight && y >= c.origin.y && y <= areaBottom;
    };
    const PixelImage& image = canvas.image();
    int stray = 0;
    for (int y = 0; y < kHeight; ++y) {
        const std::uint32_t* line = image.row(y);
        for (int x = 0; x < kWidth; ++x) {
            // Counting instead of expecting per pixel keeps a bad fill to one failure rather than
            // thousands.
            stray += line[x] != toPixel(clSilver) && !inArea(x, y);
        }
    }
    EXPECT_EQ(stray, 0) << "pixels changed outside the expected area";
}

void line(Canvas& c, int x0, int y0, int x1, int y1) {
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
}

// clang-format off: the rows are pictures.
const CanvasCase kCases[] = {
    {"HorizontalEndPointExcluded",
     {0, 0},
     [](Canvas& c) { line(c, 1, 1, 5, 1); },
     {"......", ".RRRR.", "......"}},
    {"LeftwardsStartsAtItsStartPoint",
     {0, 0},
     [](Canvas& c) { line(c, 5, 1, 1, 1); },
     {"......", "..RRRR", "......"}},
    {"UpwardsEndPointExcluded",
     {0, 0},
     [](Canvas& c) { line(c, 1, 4, 1, 1); },
     {"...", "...", ".R.", ".R.", ".R.", "..."}},
    {"LineToContinuesFromTheLastEndPoint",
     {0, 0},
     [](Canvas& c) {
         // The first line stops short of (4,1); the next one starts there and paints (4,1) and
         // (4,2), so the corner has no gap.
         line(c, 1, 1, 4, 1);
         c.LineTo(4, 3);
     },
     {"......", ".RRRR.", "....R.", "......"}},
    {"ZeroLengthPaintsNothing",
     {0, 0},
     [](Canvas& c) { line(c, 2, 2, 2, 2); },
     {"....", "....", "...."}},
    {"ShallowSlope",
     {0, 0},
     [](Canvas& c) { line(c, 0, 0, 6, 2); },
     {"RR.....", "..RRR..", ".....R.", "......."}},
    {"SteepSlope",
     {0, 0},
     [](Canvas& c) { line(c, 2, 6, 0, 0); },
     {"...", "R..", ".R.", ".R.", ".R.", "..R", "..R"}},
    {"ClippedAtTheImageEdges",
     {kWidth - 3, kHeight - 3},
     [](Canvas& c) {
         // Both lines start far outside and run inwards. The first leaves only rows 589 and 590 of
         // column 870, the second only columns 870 and 871 of row 590.
         line(c, kWidth - 2, kHeight + 50, kWidth - 2, kHeight - 3);
         line(c, kWidth + 50, kHeight - 1, kWidth - 3, kHeight - 1);
     },
     {"...", ".R.", ".RR"}},
    {"FillLeavesRightColumnAndBottomRow",
     {0, 0},
     [](Canvas& c) { c.FillRect(1, 1, 4, 3); },
     {".....", ".WWW.", ".WWW.", "....."}},
    {"EmptyFillPaintsNothing",
     {0, 0},
     [](Canvas& c) {
         c.FillRect(2, 1, 2, 3);
         c.FillRect(1, 2, 3, 2);
     },
     {"....", "....", "...."}},
    {"DottedLineIsOpaqueInBrushColour",
     {0, 0},
     [](Canvas& c) {
         // The solid red line lies underneath so that a transparent gap would show red; white
         // between the dots proves the gaps are painted. Its pixels at 0 and 7 stay outside the
         // dotted stretch.
         line(c, 0, 1, 8, 1);
         c.Pen.Style = psDot;
         line(c, 1, 1, 7, 1);
     },
     {".........", "RddddddR.", "........."}},
    {"DottedVerticalLine",
     {0, 0},
     [](Canvas& c) {
         c.Pen.Style = psDot;
         line(c, 1, 5, 1, 0);
     },
     {"...", ".d.", ".d.", ".d.", ".d.", ".d."}},
    {"WideVerticalIsSolidWithFlatEnds",
     {0, 0},
     [](Canvas& c) {
         // The dotted style is set on purpose: at width 2 the centre cells must still be red
         // without gaps.
         c.Pen.Width = 2;
         c.Pen.Style = psDot;
         line(c, 2, 1, 2, 5);
     },
     {".....", ".?R?.", ".?R?.", ".?R?.", ".?R?.", "....."}},
    {"WideHorizontalIsSolidWithFlatEnds",
     {0, 0},
     [](Canvas& c) {
         c.Pen.Width = 2;
         c.Pen.Style = psDot;
         line(c, 6, 2, 1, 2);
     },
     {".......", "..?????", "..RRRRR", "..?????", "......."}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Canvas, CanvasConventions, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both window systems read a 32-bit pixel as the bytes blue, green, red, unused.
TEST(Canvas, ColoursReachTheImageAsBlueGreenRedBytes) {
    Canvas canvas(kWidth, kHeight, clSilver);
    ASSERT_EQ(canvas.image().pixels.size(), static_cast<std::size_t>(kWidth) * kHeight);
    // The mask drops the top byte, which carries no colour.
    EXPECT_EQ(canvas.image().pixels[0] & 0xFFFFFFu, 0xC0C0C0u);

    canvas.Brush.Color = clOlive;
    // Right and bottom are excluded, so this fills the single pixel (10,10); the line below
    // likewise paints only (20,20).
    canvas.FillRect(10, 10, 11, 11);
    canvas.Pen.Color = clBlue;
    canvas.MoveTo(20, 20);
    canvas.LineTo(21, 20);

    const auto bytesAt = [&](int x, int y) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(canvas.image().row(y) + x);
        return std::array<int, 3>{bytes[0], bytes[1], bytes[2]};
    };
    EXPECT_EQ(bytesAt(10, 10), (std::array<int, 3>{0, 128, 128})) << "olive: red and green";
    EXPECT_EQ(canvas.pixel(10, 10), clOlive);
    EXPECT_EQ(bytesAt(20, 20), (std::array<int, 3>{255, 0, 0})) << "blue comes first";
    EXPECT_EQ(canvas.pixel(20, 20), clBlue);
}

TEST(Canvas, ReportsTheBoundingBoxOfEachChange) {
    Canvas canvas(kWidth, kHeight, clSilver);
    std::vector<PixelRect> reports;
    canvas.setChangeListener([&](const PixelRect& r) { reports.push_back(r); });

    canvas.MoveTo(10, 20);
    EXPECT_TRUE(reports.empty());
    canvas.Pen.Width = 2;
    // Rows 20 to 29 are painted, as the end point is left out, and the reported rectangle has
    // inclusive edges.
    canvas.LineTo(10, 30);
    canvas.FillRect(-5, 580, 3, 600);
    canvas.MoveTo(-5, 30);
    canvas.LineTo(-20, 30);  // entirely outside the image
    // Stops the test before the indexing below if a report is missing; the move and the line
    // outside the image must add none.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (PixelRect{9, 20, 10, 29})) << "width 2 adds one column before the line";
    EXPECT_EQ(reports[1], (PixelRect{0, 580, 2, 590}));

    reports.clear();
    canvas.FillRect(-5, 580, 3, 600);  // same colour again: nothing changes
    EXPECT_TRUE(reports.empty());
}

TEST(Canvas, CopiesOfTheImageAreNotDrawnOn) {
    Canvas canvas(kWidth, kHeight, clSilver);
    // The copy has to be taken by value, since a reference would follow the later fill.
    const PixelImage before = canvas.image();
    canvas.FillRect(0, 0, 5, 5);
    EXPECT_EQ(before.at(1, 1), clSilver);
    EXPECT_EQ(canvas.pixel(1, 1), clWhite);
}

}  // namespace
