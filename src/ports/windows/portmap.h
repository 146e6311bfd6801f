#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32serialport.h"

// On Windows a port button COMn may open another port of the system (a USB adapter that
// Windows numbered COM12): the data folder's ports.txt says which, one line per button,
// "COM1=COM12". A button without a line opens the port of its own name.
inline constexpr std::string_view kPortMapFileName = "ports.txt";

// The system's port named by `text`: "COM12" for "COM12", "com12" or "\\.\COM12" (COM1 to
// COM256, no leading zero); nullopt for anything else.
std::optional<std::string> systemPortName(std::string_view text);

// The names a user may give for a port anywhere: "COM12", "com12" or "\\.\COM12".
inline constexpr std::string_view kSystemPortNames = "COM1 to COM256, or \\\\.\\COMn";

// Button number (1..7) → the system port it opens ("COM12").
using PortMap = std::map<int, std::string>;

// A line of the file that is not taken, and why.
struct PortMapProblem {
    int line = 0;               // from 1
    std::optional<int> button;  // the button the line seems to be about, if any
    std::string message;        // "line 3 'COM9=COM12': COM9 is beyond COM7 ..."

    bool operator==(const PortMapProblem&) const = default;
};

struct ParsedPortMap {
    PortMap map;
    std::vector<PortMapProblem> problems;

    // The problem of the line about this button, if there is one.
    const PortMapProblem* problemOf(int button) const;
};

// The file's text, as a user may have edited it: blank lines and lines starting with '#'
// or ';' are left out; spaces around the names, CR LF line ends and a leading byte order
// mark are taken. Every other line must be BUTTON=PORT; one that is not is reported, and
// the button it names (a second line for the same button too) keeps no mapping.
ParsedPortMap parsePortMap(std::string_view text);

// The file's text for the map: a line saying what the file is, then one line per mapped
// button in order, CR LF line ends. A button mapped to itself gets no line.
std::string formatPortMap(const PortMap& map);

// The file in `folder`: an empty map when there is none; a file that cannot be read is one
// problem (line 0).
ParsedPortMap readPortMap(const std::filesystem::path& folder);

// Where button "COMn" leads with the map of `folder`, read now: the system port, or why
// that cannot be known (a bad line about it).
struct ButtonTarget {
    std::string port;     // "COM12"; the button's own name when it has no line
    bool mapped = false;  // a line sends it elsewhere
    std::string problem;  // "ports.txt line 2 'COM1=COMX': ..." when its line is bad

    bool operator==(const ButtonTarget&) const = default;
};
ButtonTarget buttonTarget(const ParsedPortMap& parsed, int button);
ButtonTarget buttonTarget(const std::filesystem::path& folder, int button);

// Makes button `button` open `port` ("COM12"; its own name undoes the mapping) by rewriting
// the file whole (a temporary file renamed over it). A file with bad lines is left alone,
// so that no line of the user's is lost: `message` then names the first of them.
struct PortMapChange {
    bool done = false;
    std::string message;
};
PortMapChange mapButton(const std::filesystem::path& folder, int button, const std::string& port);

// The serial port's resolver for the map of `folder`, the file read at every open: COM1 to
// COM7 lead where their lines say, as the buttons do; any other COMn, and a device path
// "\\.\COMn", is that port of the system itself.
PortResolver portMapResolver(const std::filesystem::path& folder);

// The program's serial port, the window's and the log's alike: a name opens the port that
// the map of the data folder `folder` gives it (see portMapResolver).
std::unique_ptr<SerialPort> makeDataFolderPort(const std::filesystem::path& folder);
