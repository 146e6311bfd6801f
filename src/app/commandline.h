#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "publishoptions.h"

// What the program was asked to do by its arguments.
enum class RunMode {
    Window,   // no arguments: the window
    Help,     // --help, -h
    Version,  // --version
    Log,      // --log and its own arguments: measuring without a window
    Error,    // anything else; `error` says what
};

struct CommandLine {
    RunMode mode = RunMode::Window;
    std::string error;
    std::vector<std::string> logArguments;  // those after --log, read by the log mode
    std::optional<PublishConfig> publish;   // the window publishes to an MQTT broker too
};

// The arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// Answers the modes that need no window: prints the help or the version to `out` (exit
// status 0) or the one-line error to `err` (status 2). nullopt for the window. The help
// names `dataFolder`, the folder in use. The log mode is not answered here.
std::optional<int> answerWithoutWindow(const CommandLine& command,
                                       const std::filesystem::path& dataFolder, std::ostream& out,
                                       std::ostream& err);
