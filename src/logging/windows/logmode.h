#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sweeprecord.h"

class LogCopy;

// `qm74 --log ...` in a console: the measurement without a window. `args` are those after
// "--log"; the settings file is looked up in `dataFolder`; `copy`, when given, is the
// second way out for the samples; `clock` stamps the rows and picks a dated name's day.
// Returns the program's exit status.
int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder,
               LogCopy* copy = nullptr, const std::function<LocalTime()>& clock = localTimeNow);
