#pragma once

// Where the log's rows go: a file descriptor.
using OutputHandle = int;
inline constexpr OutputHandle kNoOutput = -1;
