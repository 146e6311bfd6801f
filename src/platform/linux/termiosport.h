#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "portfinder.h"
#include "serialport.h"

// The four members of the line settings as read from and written into a terminal's
// settings; every other field is left as it is. Speeds without a terminal code, byte
// sizes outside 5..8, parities above 4 (mark, space) and stop bits above 2 leave
// their field unchanged; 1.5 stop bits (1) become two, as terminals have them.
LineSettings lineSettingsOf(const termios& tio);
void applyLineSettings(termios& tio, const LineSettings& settings);
// One line telling a user why "COMn" could not be opened and what to do about it: the
// name, the path it resolved to (and where that link leads), the system's reason, and for
// a permission error the group that owns the device.
std::string openFailureMessage(const std::string& name, const std::filesystem::path& path,
                               const std::filesystem::path& target, int error,
                               const std::string& group);
// The same line for a port that is the system console, which is never opened.
std::string consoleRefusalMessage(const std::string& name, const std::filesystem::path& path,
                                  const std::filesystem::path& target);

// Raw bytes both ways, received, no carrier needed, no flow control of either kind, and
// read() and poll() waiting for a whole reply (VMIN 7, VTIME 0).
void makeRaw(termios& tio);

// The serial port over a POSIX terminal device. Opened exclusively (TIOCEXCL, plus an
// advisory flock so that it holds for root as well), non-blocking, in raw mode with
// VMIN 7 and VTIME 0: poll() then reports the descriptor readable only once a whole
// reply is queued, which lets the reply wait sleep instead of polling the count. The low
// latency it asks of a USB adapter is given back when it closes the port.
//
// Its COMn names are looked up in `folder` (see portPath), the data folder of the program,
// falling back to the ttyS nodes under `roots`. A port that is the system console is never
// opened: nothing is written to it and its lines are left alone.
class TermiosPort : public SerialPort {
  public:
    TermiosPort(std::filesystem::path folder, SystemRoots roots);
    ~TermiosPort() override;
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    bool open(const std::string& name) override;
    void close() override;
    bool isOpen() const override;

    LineSettings getState() override;
    void setState(const LineSettings& settings) override;
    void setupComm(std::size_t inQueue, std::size_t outQueue) override;
    void purgeInput() override;
    std::optional<std::size_t> queuedCount() override;
    std::size_t read(std::uint8_t* buffer, std::size_t count) override;
    void write(const std::uint8_t* data, std::size_t count) override;
    void escape(LineFunction function) override;

    int replyWake() override;

    bool hasGone() const override;
    bool reopen() override;

    // The name of the last open attempt ("COM2"), kept for reopen().
    const std::string& name() const { return m_name; }

  private:
    // Empty when the port opened, else why it did not.
    std::string tryOpen(const std::string& name);
    // 0, or the error that kept the path from being used as the port; `console` is set
    // when it leads to the system console, which is then not opened.
    int openPath(const std::filesystem::path& path, bool& console);
    void closeFd();
    // Marks the port gone when errno says the device has disappeared.
    void noteError(int error);
    void markGone();

    std::filesystem::path m_folder;
    SystemRoots m_roots;
    int m_fd = -1;
    bool m_gone = false;
    bool m_lowLatencySet = false;  // undone at close: only this program asked for it
    std::string m_name;
};
