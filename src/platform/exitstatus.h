#pragma once

// The program's exit statuses, the same for the window, the log, the link commands and the
// publisher. The log's service restarts on kExitFailure and not on kExitUsage, so the
// difference decides whether a bench comes back by itself.
inline constexpr int kExitOk = 0;
// The system failed: a port that cannot be opened, a file in use, the network's set-up.
inline constexpr int kExitFailure = 1;
// What the user gave is wrong: an argument, an option's file, a file that is not a log.
inline constexpr int kExitUsage = 2;
