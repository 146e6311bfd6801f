// The log's usage as this system's program states it.
#include "argumenttext.h"
#include "logoptions.h"

// The literal before extra.options ends its line, but the one after it starts straight with
// --help, and the one before extra.note stops at the closing full stop; neither literal adds a
// break at those two places. The interval range, the defaults, the column names and the exit
// statuses are plain text here, taken from no constant, so a change to any of them has to be
// repeated by hand.
std::string logUsage(const LogUsageLines& extra) {
    return joined({"Usage: qm74 --log COMn [--interval N] [--out FILE] [--samples K]",
                   extra.synopsis, R"(
Measures without a window: polls the unit on port COMn (COM1..COM7) and writes one CSV
line per accepted sample (sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL).

  --interval N   the interval in tenths of a second, 1 to 600 (default: the one stored
                 in the settings file, else 10)
  --out FILE     write to FILE (default: standard output); an existing log is continued
                 without a second header, any other file is refused. With the date
                 fields %Y %y %m %d %F in its name (--out runs/bench-%Y-%m-%d.csv) each
                 local day has its own file, begun with its header at midnight; no row
                 is lost, and an earlier day's file is never written again
  --samples K    stop after K accepted samples (default: run until SIGINT or SIGTERM)
)",
                   extra.options, R"(  --help         this text

Time-outs and reception errors go to standard error, one line each. Status: 0 when ended
by --samples or a signal, 1 when the port cannot be opened, 2 for a bad argument or a
file that is not a log.)",
                   extra.note, "\n"});
}
