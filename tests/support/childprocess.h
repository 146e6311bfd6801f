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
    // Sends it `signal` and waits at most `timeout` for its end.
    std::optional<int> signal(int signal, std::chrono::milliseconds timeout);
    // The signal that killed it, once wait() has seen its end; nullopt when it exited,
    // also with a status of 128 + a signal's number.
    std::optional<int> killedBy() const { return m_killedBy; }

  private:
    pid_t m_pid = -1;
    int m_pidFd = -1;  // readable once the process has ended
    std::optional<int> m_status;
    std::optional<int> m_killedBy;
};

// `command` as the given user and group with no other group (setpriv, which needs root).
std::vector<std::string> asUser(uid_t uid, gid_t gid, const std::vector<std::string>& command);
// `command` in a mount namespace of its own (unshare, which needs root) in which every
// serial device node is /dev/null: for the installed program, which finds ports on this
// machine's own tree and would otherwise look at its console's device.
std::vector<std::string> awayFromSerialDevices(const std::vector<std::string>& command);
// The sanitizer build's settings, for the environment of the programs a test starts.
std::vector<std::string> sanitizerEnvironment();

// Runs a program to its end within `timeout`; its status as wait() gives it.
std::optional<int> runToEnd(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            const std::filesystem::path& output, std::chrono::milliseconds timeout);

// Opens `device` for reading and writing as an ordinary user, as a user's next program
// would, and closes it again: the exit status, 0 when it opened (a port still marked for
// exclusive use refuses everybody but root). A test running as root becomes "nobody"
// for it (setpriv) and gives the device to that user first.
std::optional<int> openAsOrdinaryUser(const std::string& device,
                                      const std::filesystem::path& output,
                                      std::chrono::milliseconds timeout);
