#pragma once

#include <filesystem>

// The folder that holds the running executable, read from /proc/self/exe so that it
// does not depend on the current folder. Tests may point it elsewhere.
std::filesystem::path executableFolder();
void setExecutableFolderForTesting(const std::filesystem::path& folder);
