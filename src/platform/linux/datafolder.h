#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// What the choice of the data folder depends on, read from the process and the system.
struct DataFolderFacts {
    std::filesystem::path programFolder;  // the folder holding the running program
    bool installed = false;               // its share/ files stand beside it (<prefix>/bin)
    bool programFolderWritable = false;   // may the user running it create files there?
    uid_t programFolderOwner = 0;
    mode_t programFolderMode = 0;      // permission bits
    uid_t user = 0;                    // the effective user
    std::string xdgConfigHome;         // $XDG_CONFIG_HOME, empty when unset
    bool xdgConfigHomeExists = false;  // and what is there, when it is a folder
    uid_t xdgConfigHomeOwner = 0;
    mode_t xdgConfigHomeMode = 0;       // permission bits
    std::filesystem::path home;         // $HOME, empty when unset
    std::filesystem::path accountHome;  // the home of the user's password entry
};

// The folder for the settings file and the COMn links.
//
// The program's own folder serves only a copy that is not installed and that nobody but
// the user may change: the user owns the folder, may write there, and it has no group or
// other write bit (the build tree, a copy kept in a folder of one's own). Anything there
// is trusted: the settings file may be a link, the COMn links lead to devices. Everything
// else uses the user's configuration folder: $XDG_CONFIG_HOME/qm74, or ~/.config/qm74
// when that is unset, empty or relative, or when it is a folder that is not the user's
// own as the program's folder must be (another owner, or a group or other write bit; one
// that does not exist yet is made the user's own); `why` then says so. Root always gets its own,
// from its password entry: `sudo` may keep a user's HOME, and root's files do not belong in it.
// With no usable home at all, /.config/qm74, which an ordinary user cannot create: settings are
// then not kept. Never the folder of an installed program.
std::filesystem::path chooseDataFolder(const DataFolderFacts& facts, std::string* why = nullptr);

// The facts of this process: /proc/self/exe, stat(2) and access(2) of its folder, the
// environment, the password entry.
DataFolderFacts currentDataFolderFacts();

// chooseDataFolder(currentDataFolderFacts()), created with the user's permissions (mode
// 0700, as for a configuration folder) when missing. A folder that cannot be created is
// still returned: every save then reports the missing data file, as for any other
// unwritable folder. A $XDG_CONFIG_HOME passed over is named on standard error.
std::filesystem::path dataFolder();
