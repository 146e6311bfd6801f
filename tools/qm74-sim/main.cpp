// qm74-sim: a simulated QM-74 unit on a pseudo-terminal, linked as COMn beside the
// program so that it measures without hardware.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "datafolder.h"
#include "simunit.h"
#include "unitline.h"

namespace {

const char* const kUsage = R"(Usage: qm74-sim [options]
A simulated QM-74 unit. It opens a pseudo-terminal, links it as COM1..COM7 (or the
ports given) in a folder, answers each request byte with a frame until it is stopped
(Ctrl+C, SIGTERM), and then removes its links.

  --dir FOLDER          where the links go (default: qm74's data folder: this
                        program's own folder when it may write there, as in the
                        build tree, else $XDG_CONFIG_HOME/qm74 or ~/.config/qm74)
  --port NAME           link as NAME, one of COM1..COM7; repeat for several
                        (default: all seven)
  --lead N              bytes before each frame (default 0)
  --trail N             bytes after each frame (default 1; the program reads a reply
                        only once more than 6 bytes are queued)
  --delay-ms MS         wait before answering (default 0)
  --silent              never answer
  --short               answer with the bare 6-byte frame
  --noise               send random bytes all the time, as fast as they go, instead
                        of frames
  --fast                send each reply at once
  --line-rate           one byte every 260 us, as at 38400 bps (default)
  --vanish-after N      answer N requests, then go away when the next one comes (the
                        pseudo-terminal is closed, the links dangle)
  --return-after-ms MS  come back that long after going away, on a new
                        pseudo-terminal under the same links
  --log FILE            log each request there instead of to standard error
  --seed N              seed of the noise (default 1)
  -h, --help            this text
)";

// The whole text must be a number: an empty string, a sign, a trailing letter or a value too large
// for unsigned gives false. With "12x" the 12 is already stored in value when false is returned,
// so callers must not use value then.
bool parseNumber(std::string_view text, unsigned& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The watcher: a process of its own that outlives a unit killed with SIGKILL, which can
// clean nothing up. It learns each target the unit links to, one line each, and once the
// unit is gone (the pipe closes) removes every link still leading to one of them: such a
// link would lead the next program into whatever terminal gets that number next.
int watchLinks(int announcements, const std::filesystem::path& folder,
               const std::vector<std::string>& names) {
    ::setsid();  // out of the unit's process group and terminal: their signals are not ours
    // setsid() only keeps out signals meant for the unit's group and terminal; this covers those
    // sent to the watcher itself. It has to live until the pipe closes, as the clean-up is due
    // only then.
    for (const int ignored : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(ignored, SIG_IGN);
    }
    std::set<std::string> targets;
    std::map<std::string, ino_t> made;  // link name -> the inode of the link the unit made
    std::string text;
    char buffer[512];
    for (;;) {
        // Blocks until the unit writes, and returns 0 once no process holds the write end any
        // more, however the unit ended.
        const ssize_t got = ::read(announcements, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // A read may deliver half a line or several at once; an unfinished line waits in text for
        // the next read.
        text.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
            const std::string line = text.substr(0, end);
            text.erase(0, end + 1);
            // The unit has removed its own links. With targets empty the loop at the end removes
            // nothing, unless the unit announces a new target later.
            if (line.size() == 1 && line[0] == kLinksRemovedMark) {
                targets.clear();
                made.clear();
            } else if (!line.empty() && line[0] == kMadeLinkMark) {
                // The line is the mark, the name, a space and the inode: after the mark, "COM3
                // 1234" gives made["COM3"] = 1234. A later line for the same name replaces the
                // inode, which is needed because linkAll() makes a new link file each time the
                // unit goes away or returns.
                const std::size_t space = line.rfind(' ');
                if (space != std::string::npos) {
                    made[line.substr(1, space - 1)] =
                        static_cast<ino_t>(std::strtoull(line.c_str() + space + 1, nullptr, 10));
                }
            } else {
                // Kept exactly as announced, since it is compared below with the text stored in
                // the link.
                targets.insert(line);
            }
        }
    }
    for (const std::string& name : names) {
        std::error_code ec;
        const auto link = folder / name;
        // read_symlink() runs before ec is tested, so a missing name or something that is not a
        // link is passed over too.
        if (targets.count(std::filesystem::read_symlink(link, ec).string()) == 0 || ec) {
            continue;
        }
        // A terminal number is soon given again: a link to it made since is someone else's.
        struct stat now {};
        const auto known = made.find(name);
        // lstat() looks at the link itself, not at the terminal behind it. A name without a
        // recorded inode, as when the unit was killed between making the link and announcing it,
        // is judged by its target alone.
        if (known != made.end() &&
            (::lstat(link.c_str(), &now) != 0 || now.st_ino != known->second)) {
            continue;
        }
        // Removes the link, not what it points to.
        std::filesystem::remove(link, ec);
    }
    return 0;
}

// Exit status 2 marks a wrong command line; failures while starting or running give 1.
int usageError(const std::string& message) {
    std::cerr << "qm74-sim: " << message << "\n(qm74-sim --help shows the options)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::string logFile;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves i on to the option's argument, so that the loop does not read it as an option. It
        // is false when the option is the last word.
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        // False both for a missing argument and for one that is not a number; the caller has one
        // message for both.
        const auto number = [&](unsigned& out) {
            std::string text;
            return value(text) && parseNumber(text, out);
        };
        std::string text;
        unsigned n = 0;
        // Ends at once, so options after it are not checked, while a wrong one before it has
        // already ended the program.
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--dir") {
            if (!value(text)) return usageError("--dir needs a folder");
            options.folder = text;
        } else if (arg == "--port") {
            if (!value(text) || !isPortName(text)) return usageError("--port needs COM1..COM7");
            options.names.push_back(text);
        } else if (arg == "--lead") {
            if (!number(options.lead)) return usageError("--lead needs a number");
        } else if (arg == "--trail") {
            if (!number(options.trail)) return usageError("--trail needs a number");
        } else if (arg == "--delay-ms") {
            if (!number(n)) return usageError("--delay-ms needs a number");
            options.delay = std::chrono::milliseconds(n);
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--short") {
            options.shortReply = true;
        } else if (arg == "--noise") {
            options.noise = true;
        } else if (arg == "--fast") {
            options.lineRate = false;
        } else if (arg == "--line-rate") {
            options.lineRate = true;
        } else if (arg == "--vanish-after") {
            // With 3, requests 0, 1 and 2 are answered and the fourth closes the terminal. 0 means
            // never, as run() tests for it.
            if (!number(options.vanishAfter)) return usageError("--vanish-after needs a number");
        } else if (arg == "--return-after-ms") {
            if (!number(n)) return usageError("--return-after-ms needs a number");
            // Being set at all is what makes the unit return, so 0 is a return without delay and
            // not the same as leaving the option out.
            options.returnAfter = std::chrono::milliseconds(n);
        } else if (arg == "--log") {
            if (!value(logFile)) return usageError("--log needs a file");
        } else if (arg == "--seed") {
            if (!number(options.seed)) return usageError("--seed needs a number");
        } else {
            return usageError("unknown option " + std::string(arg));
        }
    }

    // Both defaults must be filled in before fork(), because the watcher works with its own copy
    // of the folder and the names.
    if (options.folder.empty()) {
        options.folder = dataFolder();
    }
    if (options.names.empty()) {
        options.names = allPortNames();
    }
    // Declared before the unit, and so destroyed after it: the unit's thread writes through
    // options.log until stop() has joined it.
    std::ofstream logStream;
    if (!logFile.empty()) {
        logStream.open(logFile, std::ios::app);
        if (!logStream) {
            std::cerr << "qm74-sim: cannot write " << logFile << '\n';
            return 1;
        }
        options.log = &logStream;
    } else {
        options.log = &std::cerr;
    }

    // Started before the unit's thread and pseudo-terminal, so that it holds neither.
    int announce[2];
    if (::pipe2(announce, O_CLOEXEC) != 0) {
        std::cerr << "qm74-sim: cannot watch the links: " << std::strerror(errno) << '\n';
        return 1;
    }
    const pid_t watcher = ::fork();
    if (watcher < 0) {
        std::cerr << "qm74-sim: cannot watch the links: " << std::strerror(errno) << '\n';
        return 1;
    }
    // The child must close its copy of the write end, or its own read() would never report the end
    // of the pipe. _exit() leaves without running the parent's exit handlers or flushing buffers
    // copied from it.
    if (watcher == 0) {
        ::close(announce[1]);
        ::_exit(watchLinks(announce[0], options.folder, options.names));
    }
    ::close(announce[0]);
    // Held open until the process ends; that closing is what tells the watcher the unit is gone.
    options.announceFd = announce[1];

    // Blocked before the unit's thread starts, so that only sigwait() below sees them.
    // SIGUSR1 is the unit's own: it ended by itself.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);
    // New threads inherit this mask. The watcher, forked earlier, does not have it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Called from the unit's thread at the end of fail(). Sent to the whole process and blocked in
    // each thread, the signal stays pending even if main() has not reached sigwait() yet.
    options.onFailure = [] { ::kill(::getpid(), SIGUSR1); };

    SimUnit unit(options);
    try {
        // On failure start() has already closed the terminal and taken back its links before it
        // throws.
        unit.start();
    } catch (const std::exception& error) {
        std::cerr << "qm74-sim: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "qm74-sim: unit on " << unit.slavePath() << ", linked as";
    for (const auto& name : options.names) {
        std::cerr << ' ' << (options.folder / name).string();
    }
    std::cerr << "\nqm74-sim: Ctrl+C stops it and removes the links\n";

    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Joins the unit's thread, which after a failure has nothing left to do but return. fail()
    // stores its reason before it raises SIGUSR1, so failure() below has the text.
    unit.stop();
    if (signal == SIGUSR1) {
        std::cerr << "qm74-sim: " << unit.failure() << "; the links are removed\n";
        return 1;
    }
    return 0;
}
