#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "portlisting.h"

// What `qm74 --ports`, `--link COMn COMm` and `--unlink COMn` print and end with: 0 done
// (what was done on `out`), 1 when it cannot be done (a ports.txt that cannot be written or
// holds a bad line), 2 for bad arguments (a button beyond COM7, a name that is not a port,
// a port that is not there); the reason one line on `err`.
struct PortCommandAnswer {
    std::string out;
    std::string err;
    int status = 0;
};

// Answers those three with the ports.txt of `dataFolder` and the ports `listing` finds;
// nullopt when the arguments ask for something else.
std::optional<PortCommandAnswer> answerPortCommand(const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& dataFolder,
                                                   const PortListing& listing);

// The lines of the help that tell of the three.
extern const char* const kPortCommandHelp;
