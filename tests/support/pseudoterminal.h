#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// A pseudo-terminal that stands in for a serial port: the program opens the slave
// through a COMn link, the test plays the unit on the master side.
//
// The helper keeps a descriptor of the slave open for its whole life, so that the
// master never sees a hang-up while the program closes and reopens the port, and so
// that tests can read the slave's terminal settings (tcgetattr) even while the
// program holds the port exclusively.
class PseudoTerminal {
  public:
    PseudoTerminal();  // throws std::runtime_error when no pseudo-terminal can be had
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    int slaveFd() const { return m_slave; }
    bool isOpen() const { return m_master >= 0; }

    // Links the slave as folder/name (e.g. "COM2"), replacing any entry of that name.
    // The link is removed again when the helper goes, unless it points elsewhere by then.
    std::filesystem::path linkAs(const std::filesystem::path& folder, const std::string& name);

    // Bytes to the program, as if the unit had sent them.
    void send(const std::vector<std::uint8_t>& bytes);
    // Waits until `count` bytes have come from the program or the time-out has passed;
    // returns what arrived (at most `count` bytes).
    std::vector<std::uint8_t> receive(std::size_t count,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Whatever the program has sent so far, without waiting.
    std::vector<std::uint8_t> receiveAvailable();

    // The unit is unplugged: both sides are closed and the slave device disappears; the
    // program's descriptor is hung up. The links stay, dangling.
    void hangUp();

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::vector<std::filesystem::path> m_links;
};

// Polls `condition` every few milliseconds until it holds or `timeout` has passed;
// returns its last result. For states that settle asynchronously (queued bytes, a
// simulated unit coming back), never for timing assertions.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(3));

// A temporary folder, removed with everything in it at the end of its life.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
