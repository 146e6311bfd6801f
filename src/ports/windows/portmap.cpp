/*
 * Reads, applies and rewrites a small text file that says which system port each button opens.
 * readPortMap hands the file to parsePortMap, which returns the good lines as a map and the bad
 * ones as problems; buttonTarget reduces both to one port, and perhaps a problem, for a button.
 * portMapResolver reads the file anew for each button name it is asked about, so an edit counts
 * from the next call. mapButton writes the whole file again from the map, and therefore refuses
 * while there are problems.
 */
#include "portmap.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "filesave.h"
#include "unitline.h"

namespace {

constexpr std::string_view kComPrefix = "COM";
constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr int kLastSystemPort = 256;
// Far more than seven lines and their comments: a bigger file is not ours.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// 'text', built by appending: GCC 12 warns falsely about "'" + std::string(...).
std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    result += text;
    result += '\'';
    return result;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size test must come first: std::equal reads as many characters of text as prefix has.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// The number of "COMn" with n in 1..last, no leading zero; nullopt otherwise.
std::optional<int> comNumber(std::string_view text, int last) {
    if (!startsWithNoCase(text, kComPrefix)) {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(kComPrefix.size());
    // Three digits at most keep stoi from overflowing before the limit is applied. With last at
    // 256, "COM256" passes and "COM257" does not; "COM0" and "COM01" fail on the leading zero.
    if (digits.empty() || digits.size() > 3 || digits.front() == '0' ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int number = std::stoi(std::string(digits));
    return number <= last ? std::optional(number) : std::nullopt;
}

// The button a line is about, read from its start: "COM3" in "COM3 -> COM12".
std::optional<int> leadingButton(std::string_view line) {
    if (!startsWithNoCase(line, kComPrefix)) {
        return std::nullopt;
    }
    std::size_t end = kComPrefix.size();
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
        ++end;
    }
    // In "COM3 -> COM12" the digits stop at the space, leaving "COM3" and so 3. Knowing the button
    // of a bad line lets parsePortMap drop its mapping and problemOf find the message.
    return comNumber(line.substr(0, end), kLastPort);
}

}  // namespace

std::optional<std::string> systemPortName(std::string_view text) {
    if (startsWithNoCase(text, kDevicePrefix)) {
        text.remove_prefix(kDevicePrefix.size());
    }
    const auto number = comNumber(text, kLastSystemPort);
    if (!number) {
        return std::nullopt;
    }
    // The name is rebuilt from the number, so "\\.\com12" and "COM12" both give "COM12" and can be
    // compared with plain ==.
    return std::string(kComPrefix) + std::to_string(*number);
}

const PortMapProblem* ParsedPortMap::problemOf(int button) const {
    // A problem without a button never matches. With several for one button, the first in the list
    // is returned, and the pointer is good only while that list is unchanged.
    const auto it = std::ranges::find(problems, std::optional(button), &PortMapProblem::button);
    return it != problems.end() ? &*it : nullptr;
}

ParsedPortMap parsePortMap(std::string_view text) {
    ParsedPortMap parsed;
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::map<int, int> lineOfButton;
    int number = 0;
    while (!text.empty()) {
        // Blank lines and comments are counted too, so the number in a message agrees with a text
        // editor.
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack a newline; then all the rest is taken, which ends the loop.
        // Otherwise the newline is skipped as well, and trimmed has already dealt with the '\r' of
        // a Windows line end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        const auto refuse = [&](std::optional<int> button, const std::string& why) {
            parsed.problems.push_back({number, button,
                                       std::string(kPortMapFileName) + " line " +
                                           std::to_string(number) + " " + quoted(line) + ": " +
                                           why});
        };
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            refuse(leadingButton(line), "not BUTTON=PORT, for example COM1=COM12");
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        // The wider limit is deliberate here: a number past kLastPort gets the message about the
        // range of buttons below, not the one for a name that is no port at all.
        const auto button = comNumber(key, kLastSystemPort);
        if (!button) {
            refuse(leadingButton(key),
                   quoted(key) + " is not a port button (" + portNameRange() + ")");
            continue;
        }
        if (*button > kLastPort) {
            // No button goes with this problem, since none has that number; the other lines keep
            // their mappings.
            refuse(std::nullopt, portName(*button) + " is beyond " + portName(kLastPort) +
                                     ": the buttons are " + portNameRange());
            continue;
        }
        const auto port = systemPortName(value);
        if (!port) {
            refuse(button, quoted(value) + " is not a port name (COMn or \\\\.\\COMn)");
            continue;
        }
        if (const auto earlier = lineOfButton.find(*button); earlier != lineOfButton.end()) {
            refuse(button, portName(*button) + " has a line already (line " +
                               std::to_string(earlier->second) + ")");
            continue;
        }
        // Only accepted lines are remembered, so a repeat is reported against the line that first
        // set the mapping.
        lineOfButton.emplace(*button, number);
        parsed.map.emplace(*button, *port);
    }
    // A button with a bad line keeps no mapping: it is not known where the user meant it to
    // lead, and its own port may be another device.
    for (const PortMapProblem& problem : parsed.problems) {
        if (problem.button) {
            parsed.map.erase(*problem.button);
        }
    }
    return parsed;
}

std::string formatPortMap(const PortMap& map) {
    std::string text =
        "# qm74: the port each button opens, one line per button (COM1=COM12); a button\r\n"
        "# without a line opens the port of its own name.\r\n";
    // The text comes from the map alone, in rising order of button; comments in an earlier file
    // are not carried over.
    for (const auto& [button, port] : map) {
        if (port != portName(button)) {
            text += portName(button) + "=" + port + "\r\n";
        }
    }
    return text;
}

ParsedPortMap readPortMap(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kPortMapFileName;
    std::error_code error;
    // No file means no mappings and no problems: each button opens the port of its own name.
    if (!std::filesystem::exists(path, error)) {
        return {};
    }
    // The one byte extra tells a file of exactly the limit, 65536 bytes, from a longer one without
    // reading all of it.
    const auto bytes = readFileStart(path, kMaxFileBytes + 1);
    if (!bytes || bytes->size() > kMaxFileBytes) {
        ParsedPortMap unreadable;
        unreadable.problems.push_back(
            {0, std::nullopt,
             path.string() + (bytes ? " is too big to be a port list" : " cannot be read")});
        return unreadable;
    }
    return parsePortMap(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

ButtonTarget buttonTarget(const ParsedPortMap& parsed, int button) {
    ButtonTarget target{portName(button), false, {}};
    // The button's own problem goes first, then its mapping, then trouble with the whole file. A
    // bad line for another button is not reported here. When there is a problem, port still holds
    // the button's own name, so a caller must look at problem before using it.
    if (const PortMapProblem* problem = parsed.problemOf(button)) {
        target.problem = problem->message;
    } else if (const auto it = parsed.map.find(button); it != parsed.map.end()) {
        // This is compared before port is overwritten on the next line; a line COM1=COM1 therefore
        // counts as not mapped.
        target.mapped = it->second != target.port;
        target.port = it->second;
    } else if (!parsed.problems.empty() && parsed.problems.front().line == 0) {
        target.problem = parsed.problems.front().message;
    }
    return target;
}

ButtonTarget buttonTarget(const std::filesystem::path& folder, int button) {
    return buttonTarget(readPortMap(folder), button);
}

PortMapChange mapButton(const std::filesystem::path& folder, int button, const std::string& port) {
    ParsedPortMap parsed = readPortMap(folder);
    // Even a problem with another button stops the change: bad lines are not in the map, so
    // writing it back would delete them.
    if (!parsed.problems.empty()) {
        return {false, parsed.problems.front().message + "; correct or remove that line first"};
    }
    const PortMap before = parsed.map;
    if (port == portName(button)) {
        // A missing entry already means the button's own port, so going back to it removes the
        // entry.
        parsed.map.erase(button);
    } else {
        parsed.map[button] = port;
    }
    const std::string done =
        portName(button) + " opens " + port + (port == portName(button) ? " itself" : "");
    // Nothing to change: the file, or its absence, stays as the user left it.
    if (parsed.map == before) {
        return {true, done};
    }
    const std::string text = formatPortMap(parsed.map);
    const std::filesystem::path path = folder / kPortMapFileName;
    if (!replaceFileContents(
            path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        return {false, path.string() + " cannot be written"};
    }
    return {true, done};
}

PortResolver portMapResolver(const std::filesystem::path& folder) {
    // The folder is captured by copy because the resolver may outlive the argument.
    return [folder](const std::string& name) {
        const auto port = systemPortName(name);
        if (!port) {
            return PortTarget{{}, "not a port name (" + std::string(kSystemPortNames) + ")"};
        }
        const auto button = portNumber(*port);
        // The prefix is looked for in name, as port has already lost it. "COM1" goes through the
        // map, while "\\.\COM1" means that very port and passes it by, as does a number that
        // belongs to no button.
        if (!button || startsWithNoCase(name, kDevicePrefix)) {
            return PortTarget{*port, {}};
        }
        const ButtonTarget target = buttonTarget(folder, *button);
        return PortTarget{target.port, target.problem};
    };
}

std::unique_ptr<SerialPort> makeDataFolderPort(const std::filesystem::path& folder) {
    // Nothing is read here: the port gets the resolver, and the file is consulted when that is
    // called.
    return std::make_unique<Win32SerialPort>(portMapResolver(folder));
}
