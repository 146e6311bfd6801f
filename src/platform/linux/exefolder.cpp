/*
 * Resolves the running program's folder afresh on each call.
 */
#include "exefolder.h"

#include <system_error>

std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        // Without a readable /proc, the current folder serves.
        return std::filesystem::current_path();
    }
    return exe.parent_path();
}
