#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct AccessList;

// What the choice of the data folder depends on, read from the process and the system.
struct DataFolderFacts {
    std::filesystem::path programFolder;  // the folder holding qm74.exe
    bool programFolderWritable = false;   // may the user running it create files there?
    // The Program Files folders (64-bit and x86), where installed programs live.
    std::vector<std::filesystem::path> programFilesFolders;
    std::filesystem::path appData;  // %APPDATA% (the roaming profile folder), empty if unknown
    // From the folder's security descriptor: its owner is the user (or the administrators'
    // group, for a member of it), and its access list lets someone else than the user, the
    // system and the administrators add, replace or delete files, or change the list.
    bool programFolderOwnedByUser = false;
    bool othersMayWriteProgramFolder = false;
    bool programFolderOnRemoteDrive = false;  // a drive letter mapped to a share
};

// The folder for the settings file and the port list, and where a bare picture prefix
// saves for an installed copy.
//
// Beside qm74.exe only for a copy in a folder of the user's own, by the rule of every
// system (folderRefusal): not under Program Files (even when an administrator runs it), not
// on a network share (a UNC path or a mapped drive), owned by the user, and no one else may
// write there; a copy unpacked on the desktop or a USB stick. Else %APPDATA%\qm74, and `why`
// says why the program's folder is not used. Without %APPDATA% the program's folder is all
// there is.
std::filesystem::path chooseDataFolder(const DataFolderFacts& facts, std::string* why = nullptr);

// The folder to work in, where a bare picture prefix saves: the current one, unless it lies
// under Program Files (the Start menu starts an installed copy in its own folder, which
// a user may not write); then the data folder.
std::filesystem::path chooseWorkingFolder(const std::filesystem::path& current,
                                          const DataFolderFacts& facts);

// Whether anyone but the user, the system and the administrators may add, replace or delete
// the folder's files or change its list: by its entries for the folder itself, or by those
// the files made there later (qm74.par, ports.txt) take from it (object-inherit).
bool othersMayChangeFolder(const AccessList& access);

// The part of the facts read from a folder's security descriptor, for the user of this
// process. A descriptor that cannot be read makes a folder that is not the user's own.
struct FolderAccess {
    bool ownedByUser = false;
    bool othersMayWrite = true;
};
FolderAccess folderAccess(const std::filesystem::path& folder);

// The facts of this process: its executable's folder, a trial file created there, its
// security descriptor and drive, the known folders of the system.
DataFolderFacts currentDataFolderFacts();

// chooseDataFolder(currentDataFolderFacts()), %APPDATA%\qm74 created when it is the one
// and missing. A folder that cannot be created is still returned: every save then reports
// the missing data file.
std::filesystem::path dataFolder(std::string* why = nullptr);
