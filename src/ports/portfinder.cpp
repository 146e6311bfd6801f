#include "portfinder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// One device, however it is reached: a device node by its number, anything else (the
// plain files of a made-up tree) by its inode.
struct NodeId {
    bool character = false;
    dev_t device = 0;
    ino_t inode = 0;

    auto operator<=>(const NodeId&) const = default;
};

NodeId nodeIdOf(const struct stat& st) {
    if (S_ISCHR(st.st_mode)) {
        return NodeId{true, st.st_rdev, 0};
    }
    return NodeId{false, st.st_dev, st.st_ino};
}

std::optional<NodeId> nodeIdOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return nodeIdOf(st);
}

std::string readSmallFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    std::string word;
    while (in >> word) {
        result.push_back(word);
    }
    return result;
}

// The kernel's names of its consoles: those it writes to now, and those its command line
// asks for ("console=ttyS0,115200n8"), plus the console device itself.
std::set<NodeId> consoleNodes(const SystemRoots& roots) {
    std::vector<std::string> names = words(readSmallFile(roots.sys / "class/tty/console/active"));
    const std::string option = "console=";
    for (const std::string& word : words(readSmallFile(roots.kernelCommandLine))) {
        if (word.compare(0, option.size(), option) != 0) {
            continue;
        }
        std::string name = word.substr(option.size());
        name = name.substr(0, name.find(','));
        const std::string devPrefix = "/dev/";
        if (name.compare(0, devPrefix.size(), devPrefix) == 0) {
            name.erase(0, devPrefix.size());
        }
        names.push_back(name);
    }
    names.emplace_back("console");
    std::set<NodeId> nodes;
    for (const std::string& name : names) {
        // "ttyS0" and "pts/3" are names under dev; anything else is no node of ours.
        if (name.empty() || name.find("..") != std::string::npos || name.front() == '/') {
            continue;
        }
        if (const auto id = nodeIdOf(roots.dev / name)) {
            nodes.insert(*id);
        }
    }
    return nodes;
}

// A UART the kernel knows has type 0 ("unknown") when nothing answers at its address.
bool isPhantomUart(const fs::path& sys, const std::string& kernelName) {
    std::error_code ec;
    const auto typeFile = sys / "class/tty" / kernelName / "type";
    if (!fs::exists(typeFile, ec)) {
        return false;
    }
    const auto type = words(readSmallFile(typeFile));
    return type.empty() || type.front() == "0";
}

bool inGroup(gid_t gid, const UserFacts& user) {
    return std::find(user.groups.begin(), user.groups.end(), gid) != user.groups.end();
}

// The permission bits decide as the kernel does: the owner's bits for the owner, the
// group's for its members, the others' for everybody else; root may open anything.
bool mayOpen(const struct stat& st, const UserFacts& user) {
    if (user.uid == 0) {
        return true;
    }
    mode_t needed = S_IROTH | S_IWOTH;
    if (st.st_uid == user.uid) {
        needed = S_IRUSR | S_IWUSR;
    } else if (inGroup(st.st_gid, user)) {
        needed = S_IRGRP | S_IWGRP;
    }
    return (st.st_mode & needed) == needed;
}

std::string userName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
        return std::to_string(uid);
    }
    return entry.pw_name;
}

fs::path canonicalOrEmpty(const fs::path& path) {
    std::error_code ec;
    auto resolved = fs::canonical(path, ec);
    return ec ? fs::path() : resolved;
}

// Entries of a folder, in name order; none when it cannot be read.
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// "ttyS10" after "ttyS9": the letters, then the number.
bool byKernelNumber(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& name) {
        std::size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) {
            --digits;
        }
        const std::string number = name.substr(digits);
        return std::make_pair(name.substr(0, digits),
                              number.empty() ? -1L : std::stol(number.substr(0, 9)));
    };
    return split(a) < split(b);
}

bool hasPrefixAndNumber(const std::string& name, const std::string& prefix) {
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool isUsbSerialName(const std::string& name) {
    return hasPrefixAndNumber(name, "ttyUSB") || hasPrefixAndNumber(name, "ttyACM");
}

// What a node is to this user, with the consoles read once for a whole listing.
class Inspection {
  public:
    Inspection(const SystemRoots& roots, const UserFacts& user, const DescriptionLookup& describe)
        : m_roots(roots), m_user(user), m_describe(describe), m_consoles(consoleNodes(roots)) {}

    PortState operator()(const fs::path& node, bool mustBeTerminal) const {
        PortState state;
        struct stat st {};
        if (node.empty() || ::stat(node.c_str(), &st) != 0) {
            state.problem = PortProblem::Absent;
            return state;
        }
        state.node = node;
        const std::string kernelName = node.filename().string();
        if (isPhantomUart(m_roots.sys, kernelName)) {
            state.problem = PortProblem::Absent;
            return state;
        }
        if (mustBeTerminal && !S_ISCHR(st.st_mode)) {
            state.problem = PortProblem::NotTerminal;
            return state;
        }
        if (m_describe) {
            state.description = m_describe(kernelName);
        }
        if (m_consoles.count(nodeIdOf(st)) != 0) {
            state.problem = PortProblem::Console;
        } else if (!mayOpen(st, m_user)) {
            state.problem = PortProblem::NoAccess;
            constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
            if ((st.st_mode & kGroupReadWrite) == kGroupReadWrite && st.st_gid != 0) {
                state.group = groupName(st.st_gid);
            } else {
                state.owner = userName(st.st_uid);
            }
        }
        return state;
    }

  private:
    const SystemRoots& m_roots;
    const UserFacts& m_user;
    const DescriptionLookup& m_describe;
    std::set<NodeId> m_consoles;
};

}  // namespace

UserFacts currentUserFacts() {
    UserFacts user;
    user.uid = ::getuid();
    user.groups.push_back(::getgid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, more.data());
        if (got > 0) {
            user.groups.insert(user.groups.end(), more.begin(), more.begin() + got);
        }
    }
    return user;
}

std::string groupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    char buffer[1024];
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
        return std::to_string(gid);
    }
    return entry.gr_name;
}

std::string describeDevice(const DeviceDescription& description) {
    std::string details = description.vendor;
    if (!description.serial.empty()) {
        details += (details.empty() ? "" : ", ") + description.serial;
    }
    if (description.model.empty()) {
        return details;
    }
    return details.empty() ? description.model : description.model + " (" + details + ")";
}

std::string problemText(const PortState& state) {
    switch (state.problem) {
        case PortProblem::None:
            return {};
        case PortProblem::Absent:
            return "no such port";
        case PortProblem::NotTerminal:
            return "not a serial port";
        case PortProblem::Console:
            return "the system console";
        case PortProblem::NoAccess:
            if (!state.group.empty()) {
                return "no access: only the group " + state.group + " may open it";
            }
            return "no access: only " + state.owner + " may open it";
    }
    return {};
}

PortFinder::PortFinder(SystemRoots roots, UserFacts user, DescriptionLookup describe)
    : m_roots(std::move(roots)), m_user(std::move(user)), m_describe(std::move(describe)) {}

PortState PortFinder::inspect(const fs::path& path) const {
    return Inspection(m_roots, m_user, m_describe)(canonicalOrEmpty(path), true);
}

std::vector<FoundPort> PortFinder::list() const {
    const Inspection inspectNode(m_roots, m_user, m_describe);
    std::vector<FoundPort> found;
    std::set<fs::path> reached;

    // Found by what the kernel names them, so a made-up tree's plain files serve as nodes.
    for (const fs::path& entry : entriesOf(m_roots.dev / "serial/by-id")) {
        const fs::path node = canonicalOrEmpty(entry);
        if (!node.empty()) {
            reached.insert(node);
        }
        found.push_back({entry, inspectNode(node, false)});
    }

    const auto addNodes = [&](std::vector<std::string> names) {
        std::sort(names.begin(), names.end(), byKernelNumber);
        for (const std::string& name : names) {
            const fs::path node = canonicalOrEmpty(m_roots.dev / name);
            if (node.empty() || !reached.insert(node).second) {
                continue;
            }
            found.push_back({m_roots.dev / name, inspectNode(node, false)});
        }
    };

    std::vector<std::string> usb;
    for (const fs::path& entry : entriesOf(m_roots.dev)) {
        if (isUsbSerialName(entry.filename().string())) {
            usb.push_back(entry.filename().string());
        }
    }
    addNodes(std::move(usb));

    // Only a serial driver's ports have a type; the phantom ones have type 0.
    std::vector<std::string> uarts;
    std::error_code ec;
    for (const fs::path& entry : entriesOf(m_roots.sys / "class/tty")) {
        const std::string name = entry.filename().string();
        if (!isUsbSerialName(name) && fs::exists(entry / "type", ec) &&
            !isPhantomUart(m_roots.sys, name)) {
            uarts.push_back(name);
        }
    }
    addNodes(std::move(uarts));
    return found;
}

fs::path PortFinder::stableName(const fs::path& device) const {
    const fs::path given = fs::absolute(device).lexically_normal();
    const fs::path byId = m_roots.dev / "serial/by-id";
    if (given.parent_path() == byId.lexically_normal()) {
        return given;
    }
    const fs::path node = canonicalOrEmpty(given);
    if (!node.empty()) {
        for (const fs::path& entry : entriesOf(byId)) {
            if (canonicalOrEmpty(entry) == node) {
                return entry;
            }
        }
    }
    return given;
}

bool isSystemConsole(const fs::path& path, const SystemRoots& roots) {
    const auto id = nodeIdOf(path);
    return id && consoleNodes(roots).count(*id) != 0;
}

fs::path portPath(const std::string& name, const fs::path& folder, const fs::path& dev) {
    if (!isPortName(name)) {
        return {};
    }
    // A dangling link still counts: an unplugged adapter must not fall back to ttyS.
    std::error_code ec;
    const auto entry = folder / name;
    if (fs::symlink_status(entry, ec).type() != fs::file_type::not_found && !ec) {
        return entry;
    }
    return fallbackPortPath(name, dev);
}

fs::path fallbackPortPath(const std::string& name, const fs::path& dev) {
    const std::optional<int> number = portNumber(name);
    if (!number) {
        return {};
    }
    return dev / ("ttyS" + std::to_string(*number - kFirstPort));
}
