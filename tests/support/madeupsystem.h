#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "portfinder.h"
#include "pseudoterminal.h"

// A made-up system in a temporary folder: its dev and sys trees, its kernel command line
// and udev's descriptions, for code that finds ports. Nothing of the machine's own devices
// is read through it; plain files stand for device nodes, and links to pseudo-terminals
// for nodes that must be terminals.
class MadeUpSystem {
  public:
    MadeUpSystem();

    // The roots of the tree at `folder` (folder/dev, folder/sys, folder/cmdline), as a
    // child process given the folder finds them.
    static SystemRoots rootsAt(const std::filesystem::path& folder);
    // The descriptions written with describe() under `folder`, as udev would give them.
    static DescriptionLookup descriptionsAt(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return m_root.path(); }
    SystemRoots roots() const { return rootsAt(folder()); }
    DescriptionLookup descriptions() const { return descriptionsAt(folder()); }
    std::filesystem::path dev() const { return roots().dev; }

    // A plain file for the node dev/name ("ttyUSB0"), with `mode`.
    std::filesystem::path node(const std::string& name, mode_t mode = 0660);
    // dev/name as a link to `target`, e.g. a pseudo-terminal's slave.
    std::filesystem::path nodeLink(const std::string& name, const std::filesystem::path& target);
    // dev/serial/by-id/name leading to `target` (relative to that folder, or absolute).
    std::filesystem::path byId(const std::string& name, const std::filesystem::path& target);
    // The kernel's port type of sys/class/tty/name ("0" unknown, "4" a 16550A).
    void uartType(const std::string& name, const std::string& type);
    // The consoles the kernel writes to ("tty0 ttyS0").
    void consoleActive(const std::string& names);
    void commandLine(const std::string& text);
    // Files the character device `device` (a pseudo-terminal's slave) under the kernel's
    // `subsystem` ("mem"), as sys/dev/char/MAJOR:MINOR/subsystem does.
    void fileUnder(const std::filesystem::path& device, const std::string& subsystem);
    // What udev says of the device with that kernel name.
    void describe(const std::string& kernelName, const DeviceDescription& description);

  private:
    TempFolder m_root;
};
