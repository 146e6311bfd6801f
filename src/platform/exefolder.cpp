/*
 * Resolves /proc/self/exe unless an override is set; an empty override restores that, and a failed
 * read gives the current folder.
 */
#include "exefolder.h"

#include <system_error>

namespace {
std::filesystem::path g_override;
}

std::filesystem::path executableFolder() {
    if (!g_override.empty()) {
        return g_override;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path();
    }
    return exe.parent_path();
}

void setExecutableFolderForTesting(const std::filesystem::path& folder) { g_override = folder; }
