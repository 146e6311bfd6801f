/*
 * Checks two decisions about the window's text, each with a table of cases and without opening a
 * window: which font face is used, and how wide a label may grow beside the plot. Each row is
 * handed to a TEST_P body, which calls chooseFontFace or labelWidth and compares the answer with
 * the row. The installed fonts are a set inside the row, asked through a lambda, so the result
 * does not depend on the machine's own fonts.
 */
#include "fontchoice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

namespace {

// The set lookup compares names exactly, so the full-width letters matter: an ASCII spelling would
// count as another face.
const std::wstring kOwn = L"ＭＳ Ｐゴシック";

struct FaceCase {
    const char* name;
    std::set<std::wstring> installed;
    std::wstring face;
    // True only in the row where kOwn is installed; a face from the list or the fallback gives
    // false.
    bool preferred;
};

void PrintTo(const FaceCase& c, std::ostream* out) { *out << c.name; }

class FontFace : public testing::TestWithParam<FaceCase> {};

TEST_P(FontFace, IsTheFirstInstalledOfTheWindowsFontThenTheListThenTheSystems) {
    const FaceCase& c = GetParam();
    const FontChoice choice = chooseFontFace(
        [&c](const std::wstring& face) { return c.installed.contains(face); }, L"System UI");
    EXPECT_EQ(choice.face, c.face);
    EXPECT_EQ(choice.preferred, c.preferred);
}

INSTANTIATE_TEST_SUITE_P(
    Installed, FontFace,
    testing::Values(FaceCase{"own", {kOwn, L"Meiryo UI"}, kOwn, true},
                    FaceCase{
                        "list in its order", {L"Yu Gothic UI", L"Meiryo UI"}, L"Meiryo UI", false},
                    FaceCase{"last of the list", {L"Yu Gothic UI"}, L"Yu Gothic UI", false},
                    FaceCase{"none", {L"Arial"}, L"System UI", false}));

struct LabelCase {
    const char* name;
    LabelBox label;
    int textWidth;
    int width;
    PlotBox plot;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

class Label : public testing::TestWithParam<LabelCase> {};

TEST_P(Label, GrowsToItsTextButNeverIntoThePlot) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(labelWidth(c.label, c.textWidth, c.plot), c.width);
}

// The plot of a 96-dpi window, and of one at 150 %.
constexpr PlotBox kPlot{180, 100, 780, 500};
constexpr PlotBox kPlot150{270, 150, 1171, 751};

// Boxes are left, top, width, height. A label from 136 may reach the plot's left edge at 180, so
// it stops at 180 - 136 = 44; at 150 % that is 270 - 204 = 66. The limit holds only where the rows
// meet: top 96 plus height 12 passes the plot's top at 100, whereas 64 plus 12 ends above it.
INSTANTIATE_TEST_SUITE_P(
    Places, Label,
    testing::Values(LabelCase{"narrower text keeps its width", {136, 144, 22, 12}, 18, 22, kPlot},
                    LabelCase{"wider text grows", {136, 144, 22, 12}, 30, 30, kPlot},
                    LabelCase{"stops at the plot's left edge", {136, 144, 22, 12}, 60, 44, kPlot},
                    LabelCase{"overlapping the plot's top row", {136, 96, 22, 12}, 60, 44, kPlot},
                    LabelCase{"above the plot grows freely", {136, 64, 329, 12}, 400, 400, kPlot},
                    LabelCase{"below the plot grows freely", {776, 504, 18, 12}, 40, 40, kPlot},
                    LabelCase{"at 150 %", {204, 216, 33, 18}, 90, 66, kPlot150}));

}  // namespace
