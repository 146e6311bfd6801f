#pragma once

#include <filesystem>

// The folder that holds the running executable, whatever the current folder.
std::filesystem::path executableFolder();
