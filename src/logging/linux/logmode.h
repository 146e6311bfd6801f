#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "portfinder.h"
#include "sweeprecord.h"

class LogCopy;

// `qm74 --log ...`: the measurement without a window or a display. `args` are those after
// "--log"; the COMn links and the settings file are looked up in `dataFolder`, the ports
// they fall back to under `roots`; `copy`, when given, is the second way out for the
// samples; `clock` stamps the rows and picks a dated name's day. Returns the program's exit
// status.
int runLogMode(const std::vector<std::string>& args, const std::filesystem::path& dataFolder,
               const SystemRoots& roots, LogCopy* copy = nullptr,
               const std::function<LocalTime()>& clock = localTimeNow);
