#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "publishoptions.h"
#include "topicsubscriber.h"

// What the program was asked to do by its arguments.
enum class RunMode {
    Window,   // no arguments, or a CSV file to show: the window
    Help,     // --help, -h
    Version,  // --version
    Error,    // anything else; `error` says what
};

struct CommandLine {
    RunMode mode = RunMode::Window;
    std::string error;
    std::string openFile;  // a sweep's or a log's CSV file the window shows, in UTF-8
    std::optional<PublishConfig> publish;  // the window publishes to an MQTT broker too
    std::optional<WatchConfig> watch;      // --watch: a bench's feed, or the benches listed
};

// The arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text to print for the modes that need no window, and the exit status: the help or
// the version (0), or the one-line error (2). nullopt for the window. The help names the
// data folder and, when it is not beside the program, why (`folderRefusal`).
struct Answer {
    std::string text;
    bool error = false;
    int status = 0;
};
std::optional<Answer> answerWithoutWindow(const CommandLine& command,
                                          const std::filesystem::path& dataFolder,
                                          const std::string& folderRefusal = {});
