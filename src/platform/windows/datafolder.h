#pragma once

#include <filesystem>
#include <vector>

// What the choice of the data folder depends on, read from the process and the system.
struct DataFolderFacts {
    std::filesystem::path programFolder;  // the folder holding qm74.exe
    bool programFolderWritable = false;   // may the user running it create files there?
    // The Program Files folders (64-bit and x86), where installed programs live.
    std::vector<std::filesystem::path> programFilesFolders;
    std::filesystem::path appData;  // %APPDATA% (the roaming profile folder), empty if unknown
};

// The folder for the settings file and the saved pictures' default place.
//
// Beside qm74.exe for a copy in a folder the user may write that does not lie under
// Program Files (a copy unpacked on the desktop, a USB stick); else %APPDATA%\qm74. An
// installed copy under Program Files never writes beside itself, even when an
// administrator runs it. Without %APPDATA% the program's folder is all there is.
std::filesystem::path chooseDataFolder(const DataFolderFacts& facts);

// The folder to work in, where a bare picture prefix saves: the current one, unless it lies
// under Program Files (the Start menu starts an installed copy in its own folder, which
// a user may not write); then the data folder.
std::filesystem::path chooseWorkingFolder(const std::filesystem::path& current,
                                          const DataFolderFacts& facts);

// The facts of this process: its executable's folder, a trial file created there, the
// known folders of the system.
DataFolderFacts currentDataFolderFacts();

// chooseDataFolder(currentDataFolderFacts()), %APPDATA%\qm74 created when it is the one
// and missing. A folder that cannot be created is still returned: every save then reports
// the missing data file.
std::filesystem::path dataFolder();
