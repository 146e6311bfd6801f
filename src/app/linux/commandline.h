#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "portfinder.h"
#include "publishoptions.h"
#include "topicsubscriber.h"

// What the program was asked to do by its arguments.
enum class RunMode {
    Window,   // no arguments, or a CSV file to show: the window
    Help,     // --help, -h
    Version,  // --version
    Log,      // --log and its own arguments: measuring without a window
    Ports,    // --ports: where COM1..COM7 lead, and the devices found
    Link,     // --link COMn DEVICE
    Unlink,   // --unlink COMn
    Watch,    // --watch URL: a bench's feed in the window, or the benches under a wildcard
    Error,    // anything else; `error` says what
};

struct CommandLine {
    RunMode mode = RunMode::Window;
    std::string error;
    std::vector<std::string> logArguments;  // those after --log, read by the log mode
    std::string portName;                   // --link, --unlink: "COM1".."COM7"
    std::string device;                     // --link: the device file as given
    std::optional<PublishConfig> publish;   // the window publishes to an MQTT broker too
    std::string openFile;                   // a sweep's or a log's CSV file the window shows
    std::optional<WatchConfig> watch;       // --watch
};

// The arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// Answers the modes that need no window: prints the help or the version to `out` (exit
// status 0) or the one-line error to `err` (status 2). nullopt for the window. The help
// names `dataFolder`, the folder in use. The log mode is not answered here.
std::optional<int> answerWithoutWindow(const CommandLine& command,
                                       const std::filesystem::path& dataFolder, std::ostream& out,
                                       std::ostream& err);

// Answers --ports, --link and --unlink with the COMn entries of `dataFolder` and the
// devices `finder` finds: 0 when done (what was done on `out`), 1 when it cannot be done
// (the reason on `err`), 2 when the device to link does not exist (a bad argument). nullopt
// for the other modes.
std::optional<int> answerPortCommand(const CommandLine& command,
                                     const std::filesystem::path& dataFolder,
                                     const PortFinder& finder, std::ostream& out,
                                     std::ostream& err);
