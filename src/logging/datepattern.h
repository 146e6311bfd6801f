#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sweeprecord.h"

// A log file name with date fields, e.g. "runs/bench-%Y-%m-%d.csv": the log writes each
// local day's rows into that day's file. The fields are strftime's for the date only:
// %Y (2026), %y (26), %m (01..12), %d (01..31), %F (%Y-%m-%d) and %% for a percent sign.
// Each field becomes digits and dashes, so a pattern leads nowhere its folder does not.

// Whether `out` is a pattern rather than a plain file name.
bool hasDateFields(std::string_view out);

// Empty when `pattern` can be used, else why not: a field other than the date's (an hour
// would split the log by the hour), a lone '%' at the end, or a field in the folder.
std::string datePatternProblem(std::string_view pattern);

// The file name for the local day of `time`.
std::string expandDatePattern(std::string_view pattern, const LocalTime& time);

// The first day of the period that `time`'s file stands for: the day itself, or with
// "%Y-%m" alone the month's first.
LocalTime periodStart(std::string_view pattern, const LocalTime& time);

// The first day of the period a file's name (`name`, without its folder) stands for, when
// it is a name of `pattern` (whose folder is passed over); nullopt for any other name, and for
// every name of a pattern without the year, whose names come round again.
std::optional<LocalTime> periodOfName(std::string_view pattern, std::string_view name);

// Whether `a`'s day comes before `b`'s.
bool dayBefore(const LocalTime& a, const LocalTime& b);
