#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "unitline.h"

// How the simulated unit behaves. The defaults are a well-behaved unit at line rate
// that follows each 6-byte frame with one byte, so that the program (which reads only
// once more than 6 bytes are queued) takes every reply at once.
// Starts a line on the announcement pipe that names a link made, not a target.
inline constexpr char kMadeLinkMark = '+';
// A line of its own on the announcement pipe: the unit has removed its links itself.
inline constexpr char kLinksRemovedMark = '-';

struct SimOptions {
    std::filesystem::path folder;        // where the links go
    std::vector<std::string> names;      // link names, e.g. {"COM1", "COM2"}
    unsigned lead = 0;                   // bytes before the frame (never 0x55)
    unsigned trail = 1;                  // bytes after the frame (never 0x55)
    std::chrono::milliseconds delay{0};  // from the request to the reply's first byte
    bool silent = false;                 // never answer
    bool shortReply = false;             // answer with the bare 6-byte frame
    bool noise = false;                  // send random bytes all the time instead of frames
    bool lineRate = true;                // one byte per 260 us, as at 38400 bps
    unsigned vanishAfter = 0;            // answer this many requests, then go away (0: never)
    std::optional<std::chrono::milliseconds> returnAfter;  // then come back (unset: never)
    std::ostream* log = nullptr;                           // a line per request and per event
    std::uint32_t seed = 1;                                // for the noise
    std::size_t keptRequests = 100000;  // the newest requests kept for requests()
    // Told each target the links are given, one line each (a watcher that removes them
    // should the unit be killed); -1 for none.
    // Told each target before a link leads there (a line with its path), and each link made
    // (a line of kMadeLinkMark, the link's name, a space and its inode number), and that it
    // removed them itself (kLinksRemovedMark).
    int announceFd = -1;
    // Called on the unit's thread when it ends by itself: a link could not be made.
    std::function<void()> onFailure = {};
};

struct RequestRecord {
    std::uint8_t byte;
    std::chrono::steady_clock::time_point time;
};

// A QM-74 unit on a pseudo-terminal whose slave is linked under the given names, so that
// the program opens it as a serial port. It answers every request byte with a frame:
// 0x55, CH1 high and low, CH2 high and low, the output levels. It runs on its own
// thread between start() and stop().
//
// While it is there it holds a descriptor of the slave itself: the program may close and
// reopen the port at any time without the master seeing a hang-up. Because the unit's
// descriptor keeps the terminal alive, a mark for exclusive use (TIOCEXCL) would outlive a
// program killed before it could clear it and keep every ordinary user out; the unit
// watches the device's opens and closes (inotify, no polling) and clears such a mark
// once no program has the port open.
class SimUnit {
  public:
    // A start bit, eight data bits and a stop bit at the unit's line speed.
    static constexpr std::chrono::microseconds kByteTime{10 * 1'000'000 / kUnitLineSpeed};
    static constexpr std::uint8_t kLeadByte = 0x00;
    static constexpr std::uint8_t kTrailByte = 0x0A;

    // The frame for the request with this index (0 for the first): CH1 a sine and CH2 a
    // triangle, both 0..600, and the level bits counting up every 8 frames.
    static std::array<std::uint8_t, 6> frame(std::uint32_t index);
    // Everything sent for that request: lead bytes, the frame and trail bytes, or the
    // bare frame with shortReply. Empty when silent or sending noise.
    static std::vector<std::uint8_t> reply(const SimOptions& options, std::uint32_t index);

    explicit SimUnit(SimOptions options);
    ~SimUnit();
    SimUnit(const SimUnit&) = delete;
    SimUnit& operator=(const SimUnit&) = delete;

    // Opens the pseudo-terminal, links it and starts answering. Throws
    // std::runtime_error when a link cannot be made: an entry of that name that is not a
    // link to a pseudo-terminal (a real device, say) is never replaced.
    void start();
    // Stops answering, closes the pseudo-terminal and removes the links it made.
    void stop();

    // The slave device while the unit is there, empty while it has gone away.
    std::string slavePath() const;
    // The newest requests (at most keptRequests of them), and how many came in all.
    std::vector<RequestRecord> requests() const;
    std::size_t requestCount() const;
    // Why the unit ended by itself, with its links removed; empty while it runs.
    std::string failure() const;
    // Waits until at least `count` requests have come; false after the time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until the unit has gone away (vanishAfter) or is there again.
    bool waitForPresence(bool present, std::chrono::milliseconds timeout) const;

  private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::uint8_t byte;
    };

    void run();
    void openTerminal();
    void closeTerminal();
    void linkAll();
    // Ends the unit after a link could not be made: links removed, terminal closed.
    void fail(const std::string& reason);
    void unlinkAll();
    void logLine(const std::string& text);
    // Counts the programs that have the port open; clears a mark left by the last.
    void noteOpensAndCloses();

    const SimOptions m_options;
    const std::chrono::steady_clock::time_point m_epoch;
    int m_master = -1;
    int m_slave = -1;
    int m_wake = -1;           // eventfd that stop() signals
    int m_watch = -1;          // inotify descriptor watching the slave device
    int m_opens = 0;           // the slave's opens by programs, less their closes
    std::string m_linkTarget;  // what the links point to (kept while the unit is away)
    std::vector<std::filesystem::path> m_links;
    std::vector<std::string> m_targets;  // every slave the links have pointed to
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<RequestRecord> m_requests;
    std::size_t m_requestCount = 0;
    std::string m_slavePath;
    std::string m_failure;
    std::mutex m_logMutex;
};
