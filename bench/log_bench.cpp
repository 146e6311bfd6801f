// Processor use of `qm74 --log`, the real program as a child process, against the
// simulated unit on a pseudo-terminal: while it waits (a unit that never answers, a long
// interval) and per sample at interval 1. Prints a table; the child's processor time comes
// from wait4().
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "simunit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

struct ChildRun {
    int status = -1;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    double steadyShare = 0;  // processor share between the settling time and the SIGTERM
};

// Processor time of a running process so far, in nanoseconds (the scheduler's own count,
// finer than the 10 ms of /proc/<pid>/stat).
double cpuNanoseconds(pid_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
    double ns = 0;
    if (file != nullptr) {
        if (std::fscanf(file, "%lf", &ns) != 1) {
            ns = 0;
        }
        std::fclose(file);
    }
    return ns;
}

// Start-up is left out of the waiting figures: they are taken from here on.
constexpr auto kSettle = 2s;

// Runs `qm74 --log <args>` from `folder` until it ends, or sends SIGTERM after `stopAfter`;
// killed at the deadline in any case.
ChildRun runLog(const fs::path& folder, std::vector<std::string> args,
                std::chrono::milliseconds stopAfter, std::chrono::milliseconds deadline) {
    std::vector<std::string> argv = {(folder / "qm74").string(), "--log"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const Clock::time_point start = Clock::now();
    const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
    }
    ChildRun run;
    rusage usage{};
    bool termSent = false;
    double settledCpu = -1;
    while (true) {
        int status = 0;
        if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        const auto elapsed = Clock::now() - start;
        if (settledCpu < 0 && elapsed >= kSettle) {
            settledCpu = cpuNanoseconds(pid);
        }
        if (!termSent && elapsed >= stopAfter) {
            if (settledCpu >= 0) {
                run.steadyShare = (cpuNanoseconds(pid) - settledCpu) * 1e-9 /
                                  std::chrono::duration<double>(elapsed - kSettle).count();
            }
            ::kill(pid, SIGTERM);
            termSent = true;
        }
        if (elapsed >= deadline) {
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(20ms);
    }
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

SimOptions unit(const fs::path& folder) {
    SimOptions options;
    options.folder = folder;
    options.names = {"COM2"};
    return options;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/qm74-log-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    fs::copy_file(QM74_BINARY, folder / "qm74");
    const std::string out = (folder / "log.csv").string();
    constexpr auto kWaitRun = 20s;

    std::printf("| figure | value |\n|---|---|\n");
    {
        SimOptions options = unit(folder);
        options.silent = true;
        SimUnit sim(options);
        sim.start();
        const ChildRun run = runLog(folder, {"COM2", "--out", out}, kWaitRun, kWaitRun + 10s);
        sim.stop();
        std::printf("| a unit that never answers: processor use | %.3f %% of a core |\n",
                    100.0 * run.steadyShare);
        std::printf("| start-up and end, once | %.1f ms |\n",
                    1e3 * (run.cpuSeconds - run.steadyShare * (run.wallSeconds - 2.0)));
    }
    {
        SimUnit sim(unit(folder));
        sim.start();
        const ChildRun run =
            runLog(folder, {"COM2", "--interval", "600", "--out", out}, kWaitRun, kWaitRun + 10s);
        sim.stop();
        std::printf(
            "| interval 60 s (one sample, then the pacing wait): processor use | %.3f %% of a "
            "core |\n",
            100.0 * run.steadyShare);
    }
    // Per sample: the difference of two runs, so that the start-up is not counted.
    for (const bool lineRate : {true, false}) {
        SimOptions options = unit(folder);
        options.lineRate = lineRate;
        SimUnit sim(options);
        sim.start();
        constexpr int kFew = 500;
        constexpr int kMany = 5500;
        const ChildRun few = runLog(
            folder, {"COM2", "--interval", "1", "--out", out, "--samples", std::to_string(kFew)},
            120s, 130s);
        const ChildRun many = runLog(
            folder, {"COM2", "--interval", "1", "--out", out, "--samples", std::to_string(kMany)},
            120s, 130s);
        sim.stop();
        const double perSample = (many.cpuSeconds - few.cpuSeconds) / (kMany - kFew);
        const double rate = (kMany - kFew) / (many.wallSeconds - few.wallSeconds);
        std::printf(
            "| interval 0.1 s, unit %s: processor time per sample | %.1f µs (%.0f samples/s) |\n",
            lineRate ? "at line rate" : "answering at once", perSample * 1e6, rate);
    }
    fs::remove_all(folder);
    return 0;
}
