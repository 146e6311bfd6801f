/*
 * Works out which serial device nodes exist and whether this user may open them, reading only file
 * metadata, links and sysfs and never opening a node. A path is first resolved through its links
 * to the real node, since sysfs knows devices by that node's name; the inspection then checks
 * presence, kind, console and access in turn, and the first check that fails becomes the state's
 * problem. Listing and single inspection share that sequence. All system locations come from
 * SystemRoots, so the same code runs over a made-up tree. The functions at the end map a button's
 * name to the path to open.
 */
#include "portfinder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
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
    // Keeps the two kinds of id apart: without it a device number could equal the number of the
    // filesystem that holds a plain file.
    bool character = false;
    dev_t device = 0;
    ino_t inode = 0;

    // Gives the ordering that std::set needs; two ids are the same device only when all three
    // fields agree.
    auto operator<=>(const NodeId&) const = default;
};

// For a device node st_dev and st_ino describe the place where the node lies, so two nodes for one
// device would differ there. st_rdev is the device itself, and the inode stays 0 to make such
// nodes equal.
NodeId nodeIdOf(const struct stat& st) {
    if (S_ISCHR(st.st_mode)) {
        return NodeId{true, st.st_rdev, 0};
    }
    return NodeId{false, st.st_dev, st.st_ino};
}

// Follows links, so a link and its target give the same id. A dangling link gives nullopt, as a
// missing path does.
std::optional<NodeId> nodeIdOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return nodeIdOf(st);
}

// Reads to the end of the stream rather than by file size, which sysfs and procfs do not report
// truthfully. A file that cannot be opened gives an empty string, so callers see "missing" and
// "empty" alike.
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
        // The option has to start the word, so "netconsole=..." is not taken for a console.
        if (word.compare(0, option.size(), option) != 0) {
            continue;
        }
        // "console=/dev/ttyS0,115200n8" becomes "/dev/ttyS0,115200n8", then "/dev/ttyS0", then
        // "ttyS0". Without a comma find() returns npos and substr() keeps the whole name.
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
        // A name without a node under dev drops out here, and several names for one device
        // collapse into one id.
        if (const auto id = nodeIdOf(roots.dev / name)) {
            nodes.insert(*id);
        }
    }
    return nodes;
}

// A UART the kernel knows has type 0 ("unknown") when nothing answers at its address.
bool isPhantomUart(const fs::path& sys, const std::string& kernelName) {
    // A device without a type file is not a phantom, since not every terminal driver provides one.
    // A type file that is there but empty or unreadable counts as type 0.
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

// The bytes of the extended attribute that holds the access control list of `path`;
// empty when it has none.
std::string aclOf(const fs::path& path) {
    // Room for the 4-byte header and 511 entries of 8 bytes. Any failure of getxattr, a longer
    // list included, gives a size of -1 and so an empty string, after which mayOpen() goes by the
    // mode bits.
    std::array<char, 4096> buffer{};
    const ssize_t size =
        ::getxattr(path.c_str(), "system.posix_acl_access", buffer.data(), buffer.size());
    return size > 0 ? std::string(buffer.data(), static_cast<std::size_t>(size)) : std::string();
}

// The layout of system.posix_acl_access: a little-endian version, then entries of a tag,
// permission bits and an id.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kAclHeaderSize = 4;
constexpr std::size_t kAclEntrySize = 8;
enum AclTag : std::uint16_t {
    kAclUserObj = 0x01,
    kAclUser = 0x02,
    kAclGroupObj = 0x04,
    kAclGroup = 0x08,
    kAclMask = 0x10,
    kAclOther = 0x20,
};
// Read (4) and write (2) must both be there: a port that can only be read is of no use here, so
// one bit alone does not grant.
constexpr std::uint16_t kAclReadWrite = 4 | 2;

struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

// Starts at the highest byte and shifts down to the lowest: the bytes 06 00 give 0, then 6. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended. The caller must make
// sure that at + size lies within the text.
std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// The entries of a well-formed list; none for anything else.
std::vector<AclEntry> aclEntries(std::string_view acl) {
    std::vector<AclEntry> entries;
    // The length is tested before anything else, so the subtraction cannot wrap and the version
    // can be read. A list of 28 bytes passes as 4 + 3 * 8 and gives three entries.
    if (acl.size() < kAclHeaderSize || (acl.size() - kAclHeaderSize) % kAclEntrySize != 0 ||
        littleEndian(acl, 0, 4) != kAclVersion) {
        return entries;
    }
    for (std::size_t at = kAclHeaderSize; at < acl.size(); at += kAclEntrySize) {
        entries.push_back({static_cast<std::uint16_t>(littleEndian(acl, at, 2)),
                           static_cast<std::uint16_t>(littleEndian(acl, at + 2, 2)),
                           littleEndian(acl, at + 4, 4)});
    }
    return entries;
}

// The kernel's walk of a list: the owner's entry for the owner; a named user's entry, or
// any group entry of the user's groups that grants, limited by the mask; no group entry
// that grants while one matches refuses; else the others' entry.
bool aclGrants(const std::vector<AclEntry>& entries, const struct stat& st, const UserFacts& user) {
    // Depends on the order in which the kernel keeps a list: owner, named users, owning group,
    // named groups, mask, others. The first entry that settles the matter returns, so a named
    // user's entry wins over any group's.
    const auto grants = [](std::uint16_t permissions) {
        return (permissions & kAclReadWrite) == kAclReadWrite;
    };
    // The mask stands behind the entries it limits, hence the search through the whole list. An
    // entry with 6 under a mask of 4 leaves 4, which lacks write and refuses; without a mask the
    // entry's own bits count.
    const auto masked = [&entries, &grants](const AclEntry& entry) {
        for (const AclEntry& mask : entries) {
            if (mask.tag == kAclMask) {
                return grants(static_cast<std::uint16_t>(entry.permissions & mask.permissions));
            }
        }
        return grants(entry.permissions);
    };
    bool groupMatched = false;
    for (const AclEntry& entry : entries) {
        switch (entry.tag) {
            case kAclUserObj:
                // The mask does not apply to the owner, so the bits are taken as they are.
                if (st.st_uid == user.uid) {
                    return grants(entry.permissions);
                }
                break;
            case kAclUser:
                if (entry.id == user.uid) {
                    return masked(entry);
                }
                break;
            case kAclGroupObj:
            case kAclGroup: {
                // The owning group's entry carries no usable id of its own; the group comes from
                // the file.
                const gid_t gid = entry.tag == kAclGroupObj ? st.st_gid : entry.id;
                if (inGroup(gid, user)) {
                    // Remembered even when this entry refuses: a later group may still grant, but
                    // the others' entry no longer can. Once an entry grants, the mask alone
                    // decides, and as it is the same for every group, looking further would change
                    // nothing.
                    groupMatched = true;
                    if (grants(entry.permissions)) {
                        return masked(entry);
                    }
                }
                break;
            }
            case kAclOther:
                return !groupMatched && grants(entry.permissions);
            default:
                break;
        }
    }
    return false;
}

// The strings in the passwd entry point into the local buffer, so the name is copied into the
// result before the buffer goes. An unknown user, or a record too long for the buffer, is shown by
// number.
std::string userName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
        return std::to_string(uid);
    }
    return entry.pw_name;
}

// canonical() needs every part of the path to exist, so a dangling link gives an empty path, which
// the inspection reports as absent.
fs::path canonicalOrEmpty(const fs::path& path) {
    std::error_code ec;
    auto resolved = fs::canonical(path, ec);
    return ec ? fs::path() : resolved;
}

// Entries of a folder, in name order; none when it cannot be read.
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // An error part way ends the loop and keeps the entries read so far. The error_code overloads
    // keep a missing folder from throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// "ttyS10" after "ttyS9": the letters, then the number.
bool byKernelNumber(const std::string& a, const std::string& b) {
    // "ttyS10" splits into ("ttyS", 10) and a name without digits gets -1, so it comes before the
    // same letters with 0. Cutting the number to nine digits keeps stol() within even a 32-bit
    // long.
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

// The size must exceed the prefix because all_of() is true for an empty range: "ttyUSB0" passes,
// plain "ttyUSB" does not.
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
    // Roots, user and lookup are kept as references, so an Inspection must not outlive them;
    // PortFinder makes one inside each call from its own members.
    Inspection(const SystemRoots& roots, const UserFacts& user, const DescriptionLookup& describe)
        : m_roots(roots), m_user(user), m_describe(describe), m_consoles(consoleNodes(roots)) {}

    // Expects a path with its links resolved: the last part of the path is looked up in sysfs as
    // the kernel's name, which a by-id link's name is not.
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
        if (mustBeTerminal && !isTerminalDevice(st, m_roots)) {
            state.problem = PortProblem::NotTerminal;
            return state;
        }
        // Filled in before the console and access checks, so a port that is refused for either
        // still says what device it is.
        if (m_describe) {
            state.description = m_describe(kernelName);
        }
        if (m_consoles.count(nodeIdOf(st)) != 0) {
            state.problem = PortProblem::Console;
        } else if (!mayOpen(st, aclOf(node), m_user)) {
            state.problem = PortProblem::NoAccess;
            constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
            // The group is named only when joining it would help: mode 0660 with a group other
            // than root names that group, mode 0600 names the owner. Exactly one of the two is
            // set, and problemText() chooses its sentence by that.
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
    // getgroups() may leave out the primary group, so it is added by hand; a duplicate does no
    // harm to a search.
    user.groups.push_back(::getgid());
    // With a size of 0 the call only returns the number of groups, which sizes the array for the
    // second call.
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

// Vendor "V", serial "12" and model "M" give "M (V, 12)"; without the model "V, 12" stands alone,
// and without the other two just "M". All three empty give an empty string.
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

// The path may be anything a user typed, so it must prove to be a terminal. list() skips that
// check because it picks its nodes by kernel name.
PortState PortFinder::inspect(const fs::path& path) const {
    return Inspection(m_roots, m_user, m_describe)(canonicalOrEmpty(path), true);
}

std::vector<FoundPort> PortFinder::list() const {
    const Inspection inspectNode(m_roots, m_user, m_describe);
    std::vector<FoundPort> found;
    // Nodes already listed, by resolved path. The by-id names go first, so a device that has one
    // is not listed again under its ttyUSB or ttyACM name.
    std::set<fs::path> reached;

    // Found by what the kernel names them, so a made-up tree's plain files serve as nodes.
    for (const fs::path& entry : entriesOf(m_roots.dev / "serial/by-id")) {
        const fs::path node = canonicalOrEmpty(entry);
        // A dangling link is still listed, as absent, but its empty path must not enter the set.
        if (!node.empty()) {
            reached.insert(node);
        }
        found.push_back({entry, inspectNode(node, false)});
    }

    const auto addNodes = [&](std::vector<std::string> names) {
        // entriesOf() sorts as text, which puts ttyS10 before ttyS9.
        std::sort(names.begin(), names.end(), byKernelNumber);
        for (const std::string& name : names) {
            const fs::path node = canonicalOrEmpty(m_roots.dev / name);
            // The insertion is also the test: it fails for a node that an earlier pass or name has
            // reached.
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
    // Made absolute and tidied as text only. Links stay unresolved, so that a by-id link can be
    // recognised by its folder and returned as it is, even with its device unplugged.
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
    // No by-id entry leads to the device, or it is not there: the caller gets its own path back,
    // in absolute form.
    return given;
}

bool isSystemConsole(const fs::path& path, const SystemRoots& roots) {
    const auto id = nodeIdOf(path);
    return id && consoleNodes(roots).count(*id) != 0;
}

bool isSystemConsole(const struct stat& st, const SystemRoots& roots) {
    return consoleNodes(roots).count(nodeIdOf(st)) != 0;
}

// Device 4:64 is looked up as dev/char/4:64/subsystem, a link whose target ends in "tty" for a
// terminal. When the link cannot be read, being a character device is enough.
bool isTerminalDevice(const struct stat& st, const SystemRoots& roots) {
    if (!S_ISCHR(st.st_mode)) {
        return false;
    }
    const fs::path entry =
        roots.sys / "dev/char" /
        (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))) / "subsystem";
    std::error_code ec;
    const fs::path subsystem = fs::read_symlink(entry, ec);
    return ec || subsystem.filename() == "tty";
}

// A list takes the place of the mode bits, because with one present the group bits of the mode
// show its mask and not the group's rights.
bool mayOpen(const struct stat& st, std::string_view acl, const UserFacts& user) {
    if (user.uid == 0) {
        return true;
    }
    const std::vector<AclEntry> entries = aclEntries(acl);
    if (!entries.empty()) {
        return aclGrants(entries, st, user);
    }
    // Only one class counts, the first that fits: an owner is judged by the owner bits even where
    // the others have more. With mode 0660 a group member needs 0060 and passes; a stranger needs
    // 0006 and is refused.
    mode_t needed = S_IROTH | S_IWOTH;
    if (st.st_uid == user.uid) {
        needed = S_IRUSR | S_IWUSR;
    } else if (inGroup(st.st_gid, user)) {
        needed = S_IRGRP | S_IWGRP;
    }
    return (st.st_mode & needed) == needed;
}

fs::path portPath(const std::string& name, const fs::path& folder, const fs::path& dev) {
    if (!isPortName(name)) {
        return {};
    }
    // A dangling link still counts: an unplugged adapter must not fall back to ttyS.
    std::error_code ec;
    const auto entry = folder / name;
    // symlink_status() looks at the link itself, where status() would follow it and report a
    // dangling one as not found.
    if (fs::symlink_status(entry, ec).type() != fs::file_type::not_found && !ec) {
        return entry;
    }
    return fallbackPortPath(name, dev);
}

// Counts from zero: the port numbered kFirstPort leads to ttyS0, the next to ttyS1. Whether the
// node exists is left to the caller.
fs::path fallbackPortPath(const std::string& name, const fs::path& dev) {
    const std::optional<int> number = portNumber(name);
    if (!number) {
        return {};
    }
    return dev / ("ttyS" + std::to_string(*number - kFirstPort));
}
