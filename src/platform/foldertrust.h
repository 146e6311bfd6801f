#pragma once

#include <string>

// What decides whether a folder is the user's own, fit to hold the program's settings and
// its port list: each system reads these from the folder in its own way.
struct FolderTrust {
    bool installed = false;       // an installed copy lives there
    bool onNetwork = false;       // it lies on another machine (a share)
    bool ownedByUser = false;     // the user running the program owns it
    bool othersMayWrite = false;  // anyone but the user and the system's administrators may
                                  // create, replace or delete what is in it
    bool writable = false;        // the user may create files there
};

// Empty when the folder is the user's own, else why not ("others may write in it"). A folder
// that others may change would give everyone who reaches it one settings file and one port
// list, whose ports belong to one machine: another bench would open the wrong port.
std::string folderRefusal(const FolderTrust& trust);
