#pragma once

#include <filesystem>

// The folder that holds the running executable, read from /proc/self/exe so that it
// does not depend on the current folder.
std::filesystem::path executableFolder();
