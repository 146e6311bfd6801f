/*
 * Starts programs with posix_spawn and follows each through a pidfd, so that waiting for its end
 * can be a poll() with a time-out. A child is reaped once, by wait() or else by the destructor;
 * m_status records an end that wait() saw, after which its pid may belong to another process and
 * is not signalled any more. The free functions wrap commands to change their user or mount
 * namespace, or run a program to its end.
 */
#include "childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// The result borrows the strings' memory, so `strings` must outlive it. The closing null pointer
// is how posix_spawn finds the end of the list.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const auto& s : strings) {
        result.push_back(const_cast<char*>(s.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

// A child ended by SIGKILL (9) is reported as 137, as a shell does.
constexpr int kSignalBase = 128;

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::filesystem::path& output,
                           const std::filesystem::path& errorOutput) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (errorOutput.empty()) {
        // The actions run in the order added, so standard output is already the file when it is
        // duplicated, and both streams share one open file.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorOutput.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    // No PATH search takes place, so the first argument has to be a path, and `arguments` must not
    // be empty. Errors come back as the return value.
    const int error = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments.front());
    }
    // The child has not been reaped yet, so its pid is still its own even if it has already ended.
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    // The destructor does not run when the constructor throws, so the child has to be killed and
    // reaped here.
    if (m_pidFd < 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("cannot watch " + arguments.front());
    }
}

ChildProcess::~ChildProcess() {
    // No status means not reaped yet, even if the program has already ended; the blocking
    // waitpid() then clears the zombie.
    if (!m_status) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_pidFd);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    // A reaped child cannot be waited for again, so later calls return the stored status.
    if (m_status) {
        return m_status;
    }
    pollfd pfd{m_pidFd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    int status = 0;
    if (ready <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid) {
        return std::nullopt;
    }
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalBase + WTERMSIG(status);
    // Exit status 137 and death by SIGKILL give the same m_status; only m_killedBy tells them
    // apart.
    if (WIFSIGNALED(status)) {
        m_killedBy = WTERMSIG(status);
    }
    return m_status;
}

std::optional<int> ChildProcess::terminate(std::chrono::milliseconds timeout) {
    return signal(SIGTERM, timeout);
}

// Returns nullopt if the process still runs after the time-out, and the earlier status, without
// sending anything, if its end was already seen.
std::optional<int> ChildProcess::signal(int signal, std::chrono::milliseconds timeout) {
    if (!m_status) {
        ::kill(m_pid, signal);
    }
    return wait(timeout);
}

// Changing the ids alone would keep root's supplementary groups, hence --clear-groups. The "--"
// keeps options in `command` from being read by setpriv.
std::vector<std::string> asUser(uid_t uid, gid_t gid, const std::vector<std::string>& command) {
    std::vector<std::string> result = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                       "--regid=" + std::to_string(gid), "--clear-groups", "--"};
    result.insert(result.end(), command.begin(), command.end());
    return result;
}

// Private propagation keeps the bind mounts out of the rest of the system. A pattern without a
// match stays literal and is skipped by the -e test; a failed mount ends with 125. The last "sh"
// becomes $0, so `command` arrives as "$@", and exec lets it take over the process and its
// signals.
std::vector<std::string> awayFromSerialDevices(const std::vector<std::string>& command) {
    std::vector<std::string> result = {
        "/usr/bin/unshare",
        "--mount",
        "--propagation",
        "private",
        "--",
        "/bin/sh",
        "-c",
        "for node in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do "
        "[ -e \"$node\" ] || continue; mount --bind /dev/null \"$node\" || exit 125; done; "
        "exec \"$@\"",
        "sh"};
    result.insert(result.end(), command.begin(), command.end());
    return result;
}

// ChildProcess passes on nothing by itself, so these have to be handed over explicitly; unset ones
// are left out.
std::vector<std::string> sanitizerEnvironment() {
    std::vector<std::string> environment;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

std::optional<int> runToEnd(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            const std::filesystem::path& output,
                            std::chrono::milliseconds timeout) {
    // After a time-out the result is nullopt, and the destructor kills the program on return.
    ChildProcess process(arguments, environment, output);
    return process.wait(timeout);
}

std::optional<int> openAsOrdinaryUser(const std::string& device,
                                      const std::filesystem::path& output,
                                      std::chrono::milliseconds timeout) {
    // The device is passed as $0, so its name needs no quoting. A failed redirection on exec ends
    // the shell with a non-zero status.
    std::vector<std::string> command = {"/bin/sh", "-c", "exec 3<>\"$0\"", device};
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        // The device keeps its new owner after the call.
        if (nobody == nullptr || ::chown(device.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            throw std::runtime_error("cannot give " + device + " to nobody");
        }
        command.insert(command.begin(),
                       {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                        "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"});
    }
    return runToEnd(command, {"PATH=/usr/bin:/bin"}, output, timeout);
}
