/*
 * Returns the first reason that applies, in a fixed order, so a folder with several is described
 * by one.
 */
#include "foldertrust.h"

std::string folderRefusal(const FolderTrust& trust) {
    if (trust.installed) {
        return "it holds an installed copy";
    }
    if (trust.onNetwork) {
        return "it is on a network share";
    }
    if (!trust.ownedByUser) {
        return "another user owns it";
    }
    if (trust.othersMayWrite) {
        return "others may write in it";
    }
    if (!trust.writable) {
        return "you may not write in it";
    }
    return {};
}
