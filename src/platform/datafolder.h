#pragma once

#include <filesystem>
#include <string>

// What the choice of the data folder depends on, read from the process and the system.
struct DataFolderFacts {
    std::filesystem::path programFolder;  // the folder holding the running program
    bool programFolderWritable = false;   // may the user running it create files there?
    std::string xdgConfigHome;            // $XDG_CONFIG_HOME, empty when unset
    std::filesystem::path home;           // the user's home folder, empty when unknown
};

// The folder for the settings file and the COMn links: the program's own folder when the
// user may write there (a build tree, a copy in a folder of its own), otherwise the
// user's configuration folder: $XDG_CONFIG_HOME/qm74, or ~/.config/qm74 when that is
// unset, empty or relative. With no usable home either, the program's folder after all.
std::filesystem::path chooseDataFolder(const DataFolderFacts& facts);

// The facts of this process: /proc/self/exe, access(2), the environment, the password entry.
DataFolderFacts currentDataFolderFacts();

// chooseDataFolder(currentDataFolderFacts()), created with the user's permissions (mode
// 0700, as for a configuration folder) when missing. A folder that cannot be created is
// still returned: every save then reports the missing data file, as for any other
// unwritable folder.
std::filesystem::path dataFolder();
