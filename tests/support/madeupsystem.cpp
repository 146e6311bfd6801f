/*
 * Builds a small directory tree that stands in for /dev, /sys, the kernel command line and udev's
 * data. Writers and readers meet only through paths derived from the folder, so another process
 * given the same folder sees the same system. The tree goes with the TempFolder in m_root.
 */
#include "madeupsystem.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and replaces earlier contents. The stream is a temporary, so the
// text is written out by the end of the statement.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

fs::path udevFolder(const fs::path& folder) { return folder / "udev"; }

}  // namespace

// Starts as a system without ports, whose command line names no console.
MadeUpSystem::MadeUpSystem() {
    fs::create_directories(dev());
    fs::create_directories(roots().sys / "class/tty");
    writeFile(roots().kernelCommandLine, "quiet\n");
}

SystemRoots MadeUpSystem::rootsAt(const fs::path& folder) {
    // Canonical, so that the nodes found are named as the tree is.
    const fs::path root = fs::weakly_canonical(folder);
    return SystemRoots{root / "dev", root / "sys", root / "cmdline"};
}

DescriptionLookup MadeUpSystem::descriptionsAt(const fs::path& folder) {
    // Holds its own copy of the folder and reads the file at each call, so a later describe()
    // takes effect. A device never described has no file, and its three fields stay empty.
    return [folder](const std::string& kernelName) {
        DeviceDescription description;
        std::ifstream file(udevFolder(folder) / kernelName);
        std::getline(file, description.model);
        std::getline(file, description.vendor);
        std::getline(file, description.serial);
        return description;
    };
}

fs::path MadeUpSystem::node(const std::string& name, mode_t mode) {
    const fs::path path = dev() / name;
    writeFile(path, "");
    // Set separately because the umask would filter the mode of a newly created file.
    fs::permissions(path, static_cast<fs::perms>(mode));
    return path;
}

fs::path MadeUpSystem::nodeLink(const std::string& name, const fs::path& target) {
    const fs::path path = dev() / name;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
    return path;
}

// A relative target is resolved from the link's own folder: "../../ttyUSB0" leads to dev/ttyUSB0.
fs::path MadeUpSystem::byId(const std::string& name, const fs::path& target) {
    const fs::path path = dev() / "serial/by-id" / name;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
    return path;
}

void MadeUpSystem::uartType(const std::string& name, const std::string& type) {
    writeFile(roots().sys / "class/tty" / name / "type", type + "\n");
}

void MadeUpSystem::consoleActive(const std::string& names) {
    writeFile(roots().sys / "class/tty/console/active", names + "\n");
}

void MadeUpSystem::commandLine(const std::string& text) {
    writeFile(roots().kernelCommandLine, text + "\n");
}

// Uses st_rdev, the number of the device itself, not of the file system it lies on. A slave with
// major 136 and minor 3 is filed under sys/dev/char/136:3. stat() follows links, so one made by
// nodeLink() works too.
void MadeUpSystem::fileUnder(const fs::path& device, const std::string& subsystem) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        throw std::runtime_error("no device " + device.string());
    }
    const fs::path entry =
        roots().sys / "dev/char" /
        (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    fs::create_directories(entry);
    fs::create_symlink("../../class/" + subsystem, entry / "subsystem");
}

void MadeUpSystem::describe(const std::string& kernelName, const DeviceDescription& description) {
    // One line per field, in the order descriptionsAt() reads them. An empty field keeps its line,
    // and no field may contain a line break.
    writeFile(udevFolder(folder()) / kernelName,
              description.model + "\n" + description.vendor + "\n" + description.serial + "\n");
}
