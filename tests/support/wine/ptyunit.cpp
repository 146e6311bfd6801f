// Runs a command with pseudo-terminals standing in for serial ports, and plays a unit on
// each that echoes every byte it receives:
//
//   ptyunit [--frames] COMn [COMn...] -- RUNNER [ARGS...]
//
// With --frames each byte is answered instead with the unit's frame: the sync byte 0x55,
// CH1 = n and CH2 = 1000 + n (big-endian), the levels n & 0x0F and a line end, n counting
// the port's requests from 0.
//
// RUNNER (the wine runner) is started with "--com COMn=/dev/pts/N" for each port put right
// after its name, so that the Windows program under test finds its ports there. The
// helper keeps each terminal's slave side open, so that the program's opening and closing
// it never hangs the line up. Its status is the command's. Built for Linux, in the
// Windows build tree.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Terminal {
    int master = -1;
    int slave = -1;
    std::string slavePath;
};

Terminal openTerminal() {
    Terminal terminal;
    terminal.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.master < 0 || ::grantpt(terminal.master) != 0 ||
        ::unlockpt(terminal.master) != 0) {
        std::perror("ptyunit: pseudo-terminal");
        std::exit(125);
    }
    terminal.slavePath = ::ptsname(terminal.master);
    terminal.slave = ::open(terminal.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (terminal.slave < 0 || ::tcgetattr(terminal.slave, &tio) != 0) {
        std::perror("ptyunit: slave");
        std::exit(125);
    }
    // Raw, without echo: a byte echoed by the terminal itself would come back for ever.
    ::cfmakeraw(&tio);
    ::tcsetattr(terminal.slave, TCSANOW, &tio);
    return terminal;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> ports;
    int i = 1;
    const bool frames = i < argc && std::strcmp(argv[i], "--frames") == 0;
    i += frames ? 1 : 0;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        ports.push_back(argv[i]);
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: ptyunit [--frames] COMn [COMn...] -- RUNNER [ARGS...]\n");
        return 125;
    }
    std::vector<Terminal> terminals;
    std::vector<std::string> command{argv[i + 1]};
    for (const auto& port : ports) {
        terminals.push_back(openTerminal());
        command.push_back("--com");
        command.push_back(port + "=" + terminals.back().slavePath);
    }
    for (int j = i + 2; j < argc; ++j) {
        command.push_back(argv[j]);
    }

    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> args;
        for (auto& arg : command) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::perror("ptyunit: exec");
        ::_exit(125);
    }
    const int childFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (child < 0 || childFd < 0) {
        std::perror("ptyunit: start");
        return 125;
    }

    // The unit: every byte goes back as it came, or gets a frame, until the command has ended.
    std::vector<unsigned> requests(terminals.size(), 0);
    std::vector<pollfd> watched{{childFd, POLLIN, 0}};
    for (const auto& terminal : terminals) {
        watched.push_back({terminal.master, POLLIN, 0});
    }
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
            std::perror("ptyunit: poll");
            break;
        }
        if (watched[0].revents != 0) {
            break;
        }
        for (std::size_t t = 1; t < watched.size(); ++t) {
            if (watched[t].revents & POLLIN) {
                unsigned char bytes[256];
                const ssize_t got = ::read(watched[t].fd, bytes, sizeof bytes);
                std::vector<unsigned char> answer(bytes, bytes + (got > 0 ? got : 0));
                if (frames) {
                    answer.clear();
                    for (ssize_t b = 0; b < got; ++b) {
                        const unsigned n = requests[t - 1]++;
                        const unsigned ch2 = 1000 + n;
                        answer.insert(answer.end(),
                                      {0x55, static_cast<unsigned char>(n >> 8 & 0xFF),
                                       static_cast<unsigned char>(n & 0xFF),
                                       static_cast<unsigned char>(ch2 >> 8 & 0xFF),
                                       static_cast<unsigned char>(ch2 & 0xFF),
                                       static_cast<unsigned char>(n & 0x0F), 0x0A});
                    }
                }
                if (!answer.empty() && ::write(watched[t].fd, answer.data(), answer.size()) < 0) {
                    std::perror("ptyunit: answer");
                }
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
