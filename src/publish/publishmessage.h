#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "measurementevent.h"
#include "sweeprecord.h"

// Where a sample of the window sits: the sweep since the program started, from 0, and its
// column in that sweep, from 0.
struct SweepPlace {
    std::uint64_t sweep = 0;
    std::uint16_t column = 0;
};

// "2026-12-16T09:15:26.123+09:00": the row's time with the zone's offset, since a lab
// spans machines.
std::string isoTimeWithOffset(const LocalTime& time);

// Every message names its run (the start time of the log or the window, as
// isoTimeWithOffset gives it), since each run numbers its samples from 0 again: a
// subscriber tells repeats by run and sample.

// The sample as one JSON object holding the run, the port, the CSV row's numbers and, for
// the window, its place:
// {"run":"…+09:00","port":"COM3","sample":17,"time":"…+09:00","ch1":300,"ch2":0,
//  "ch1_V":3.00,"ch2_V":0.00,"HH":0,"HL":0,"LH":0,"LL":0}
void appendSampleJson(std::string& out, std::string_view run, const SampleRow& row,
                      std::string_view port, const SweepPlace* place);

// {"run":"…+09:00","time":"…+09:00","event":"no reply"}
void appendEventJson(std::string& out, std::string_view run, const LocalTime& time,
                     MeasurementEvent event);

// {"run":"…+09:00","status":"online"}
void appendStatusJson(std::string& out, std::string_view run, std::string_view status);
