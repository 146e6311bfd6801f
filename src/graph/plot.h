#pragma once

#include <array>
#include <cstdint>

#include "canvas.h"

// The plot area of the window: x 180 to 780, y 100 to 500 of the client area.
constexpr int kPlotLeft = 180;
constexpr int kPlotRight = 780;
constexpr int kPlotTop = 100;
constexpr int kPlotBottom = 500;
constexpr int kZeroVoltRow = 400;

// Fills columns 180..779, rows 100..499 white.
void ClearPlot(Canvas& canvas);

// The dotted grid and the solid 0 V line over the traces; the nine level band lines
// only while GridDrawn is 0, which it then sets to 1.
void DrawGrid(Canvas& canvas, std::uint8_t& GridDrawn);

// Row of a raw channel value: 400 - v/2 in 16-bit arithmetic; 602 and above fall
// back to the 0 V row.
int ValueToRow(std::uint16_t value);

// One sample of one channel at column x: a bar up from 0 V (lineMode) or a 2-pixel dot.
void DrawChannel(Canvas& canvas, std::uint16_t x, std::uint16_t value, TColor color, bool lineMode);

// The four output level traces (HH, HL, LH, LL from bit 3 down to bit 0 of levelByte)
// at column x, with an edge where a level differs from LevelState; column 181, the
// first of a sweep, never draws an edge.
void DrawLevels(Canvas& canvas, std::uint16_t x, std::uint8_t levelByte,
                std::array<std::uint8_t, 4>& LevelState);

// The LevelState a column of these levels leaves behind: a column drawn next with it shows
// an edge only where its levels differ. Set before a column that follows no drawn one (a
// sample missing from a file), it makes that column start without edges.
std::array<std::uint8_t, 4> LevelStateAfter(std::uint8_t levelByte);
