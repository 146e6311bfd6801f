#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A program a test starts. It gets exactly the environment given, its standard output and
// error go to files (the same one unless an error file is named), and it is killed at the
// latest when the helper goes, so that no test leaves one behind.
class ChildProcess {
  public:
    // Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::filesystem::path& output,
                 const std::filesystem::path& errorOutput = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the end at most `timeout`: the exit status, 128 + the signal that ended it,
    // or nullopt while it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Asks it to end (SIGTERM) and waits at most `timeout` for that.
    std::optional<int> terminate(std::chrono::milliseconds timeout);
    // Ends it at once (SIGKILL), as a crash would, and waits at most `timeout` for that.
    std::optional<int> kill(std::chrono::milliseconds timeout);

  private:
    pid_t m_pid = -1;
    int m_pidFd = -1;  // readable once the process has ended
    std::optional<int> m_status;
};

// Runs a program to its end within `timeout`; its status as wait() gives it.
std::optional<int> runToEnd(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            const std::filesystem::path& output, std::chrono::milliseconds timeout);
