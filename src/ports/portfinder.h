#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "unitline.h"

// Where the system keeps what the port finder and the port read: the machine's own
// folders in the program, a made-up tree in tests. There is no default, so that nothing
// reaches the machine's devices without asking for them by name.
struct SystemRoots {
    SystemRoots(std::filesystem::path devFolder, std::filesystem::path sysFolder,
                std::filesystem::path commandLine)
        : dev(std::move(devFolder)),
          sys(std::move(sysFolder)),
          kernelCommandLine(std::move(commandLine)) {}
    // /dev, /sys and /proc/cmdline.
    static SystemRoots machine() { return {"/dev", "/sys", "/proc/cmdline"}; }

    std::filesystem::path dev;
    std::filesystem::path sys;
    std::filesystem::path kernelCommandLine;
};

// Who is to open the ports: the user id and every group the user is in (primary and
// supplementary). Root may open any port.
struct UserFacts {
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

// The facts of this process.
UserFacts currentUserFacts();

// The name of a group ("dialout"), or its number when it has none.
std::string groupName(gid_t gid);

// What udev knows of a device; any part may be empty.
struct DeviceDescription {
    std::string model;   // "FT232R USB UART"
    std::string vendor;  // "FTDI"
    std::string serial;  // "A1B2C3"

    bool operator==(const DeviceDescription&) const = default;
};

// "FT232R USB UART (FTDI, A1B2C3)": the model, then the vendor and the serial number in
// brackets; empty parts are left out, and so are the brackets when both are empty.
std::string describeDevice(const DeviceDescription& description);

// udev's description of a terminal device by its kernel name ("ttyUSB0").
using DescriptionLookup = std::function<DeviceDescription(const std::string& kernelName)>;

// What stops the use of a port.
enum class PortProblem {
    None,
    Absent,       // nothing there, or a ttyS node without a UART behind it
    NotTerminal,  // there, but not a terminal device
    Console,      // the system console
    NoAccess,     // this user may not open it
};

// What a path leads to.
struct PortState {
    std::filesystem::path node;  // the node it resolves to; empty when there is none
    PortProblem problem = PortProblem::None;
    // NoAccess: the group whose members may open it, or, when no group may, its owner.
    std::string group;
    std::string owner;
    DeviceDescription description;

    bool operator==(const PortState&) const = default;
};

// "no such port", "not a serial port", "the system console",
// "no access: only the group dialout may open it", "no access: only root may open it";
// empty when nothing stops the port.
std::string problemText(const PortState& state);

// A serial device found on the system, under its stable name: the /dev/serial/by-id entry
// that reaches it, otherwise its node.
struct FoundPort {
    std::filesystem::path name;
    PortState state;

    bool operator==(const FoundPort&) const = default;
};

// Finds the serial devices present without opening any of them (opening one raises DTR,
// which resets some units), from the file tree under `roots` alone.
class PortFinder {
  public:
    PortFinder(SystemRoots roots, UserFacts user, DescriptionLookup describe);

    const SystemRoots& roots() const { return m_roots; }

    // Every /dev/serial/by-id entry, whatever it points to, dangling ones too (by name);
    // then the ttyUSB and ttyACM nodes no by-id entry reaches; then the on-board UARTs
    // (ttyS and the like) whose kernel port type is not 0, "unknown" (by number).
    std::vector<FoundPort> list() const;

    // What `path` leads to, following every link.
    PortState inspect(const std::filesystem::path& path) const;

    // The /dev/serial/by-id entry that reaches the same device as `device`, or `device`
    // itself (made absolute) when none does or it is such an entry already.
    std::filesystem::path stableName(const std::filesystem::path& device) const;

  private:
    SystemRoots m_roots;
    UserFacts m_user;
    DescriptionLookup m_describe;
};

// Whether `path` leads to the system console: a port the kernel names in
// sys/class/tty/console/active or with console= on its command line, or dev/console.
bool isSystemConsole(const std::filesystem::path& path, const SystemRoots& roots);
// The same for the node of `st` (of a descriptor already in hand).
bool isSystemConsole(const struct stat& st, const SystemRoots& roots);

// Whether the node of `st` is a terminal device: a character device the kernel files under
// its tty subsystem (sys/dev/char/MAJOR:MINOR); one it does not file there (a
// pseudo-terminal) is taken as a terminal. The port finder, the link writer and the open
// all decide by this.
bool isTerminalDevice(const struct stat& st, const SystemRoots& roots);

// Whether `user` may open the node of `st` for reading and writing, as the kernel decides:
// its POSIX access control list when it has one (`acl`, the bytes of the extended
// attribute system.posix_acl_access), else its permission bits. Root may open anything.
bool mayOpen(const struct stat& st, std::string_view acl, const UserFacts& user);

// Where the port "COM1".."COM7" lives: the entry of that name in `folder` when there is
// one (normally a symbolic link to the device, possibly dangling while an adapter is
// unplugged), otherwise `dev`/ttyS0..`dev`/ttyS6. Empty for any other name.
std::filesystem::path portPath(const std::string& name, const std::filesystem::path& folder,
                               const std::filesystem::path& dev = "/dev");

// Where "COM1".."COM7" leads without an entry of its own: `dev`/ttyS0..`dev`/ttyS6. Empty
// for any other name.
std::filesystem::path fallbackPortPath(const std::string& name,
                                       const std::filesystem::path& dev = "/dev");
