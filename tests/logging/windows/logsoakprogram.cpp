// The log's soak on Windows: `qm74.com --log` run in this process (runLogMode with the
// broker feed, as the console twin runs it), its clock made up (tests/support/soakclock.h).
// Every soakclock::kCountEvery readings a line of what the process holds goes to
// FOLDER\soak.txt: the count's number, the kernel handles, the threads and the private
// memory in KiB (-1 for what cannot be read); at the end "readings N". Run by the Linux
// side's test under wine (tests/logging/windowslogsoak_test.cpp), which plays the unit and
// the broker.
//
//   qm74-logsoak.exe FOLDER LOG_ARGS...
//
// FOLDER is the data folder too. The exit status is the log's.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "heldcounts.h"
#include "logmode.h"
#include "publishinglogcopy.h"
#include "soakclock.h"
#include "widetext.h"

int main() {
    std::vector<std::string> args = commandArguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qm74-logsoak FOLDER LOG_ARGS...\n");
        return 2;
    }
    const std::filesystem::path folder = toWide(args.front());
    args.erase(args.begin());
    // Open for the whole run: its own handle is among the counted from the first count on.
    std::ofstream counts(folder / "soak.txt", std::ios::binary);
    long readings = 0;
    const auto clock = [&] {
        if (readings % soakclock::kCountEvery == 0) {
            const HANDLE self = GetCurrentProcess();
            const DWORD id = GetCurrentProcessId();
            counts << readings / soakclock::kCountEvery << ' ' << kernelHandles(self, id) << ' '
                   << threadCount(id) << ' ' << privateKiB(self) << '\n'
                   << std::flush;
        }
        return soakclock::madeUpTime(readings++ * soakclock::kSecondsPerReading);
    };
    PublishingLogCopy feed;
    const int status = runLogMode(args, folder, &feed, clock);
    counts << "readings " << readings << '\n';
    return status;
}
