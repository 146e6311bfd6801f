/*
 * Chooses where the program keeps its data and creates that folder when needed.
 * currentDataFolderFacts gathers the facts, chooseDataFolder decides from them alone, and
 * dataFolder joins the two and makes the folder. The choice can therefore be asked for without
 * touching the disk.
 */
#include "datafolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "exefolder.h"

namespace {

const char* const kFolderName = "qm74";

// Like mkdir -p, but every folder it makes is private to the user.
void createPrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    // Works from the root down, as mkdir makes one level at a time: /home, then /home/.config and
    // so on.
    for (const auto& part : folder) {
        partial /= part;
        ::mkdir(partial.c_str(), 0700);  // an existing folder is fine; the last one shows
    }
}

}  // namespace

std::filesystem::path chooseDataFolder(const DataFolderFacts& facts) {
    if (facts.programFolderWritable) {
        return facts.programFolder;
    }
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const std::filesystem::path xdg(facts.xdgConfigHome);
    if (xdg.is_absolute()) {
        return xdg / kFolderName;
    }
    if (facts.home.is_absolute()) {
        return facts.home / ".config" / kFolderName;
    }
    return facts.programFolder;
}

DataFolderFacts currentDataFolderFacts() {
    DataFolderFacts facts;
    facts.programFolder = executableFolder();
    facts.programFolderWritable = ::access(facts.programFolder.c_str(), W_OK | X_OK) == 0;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
        facts.xdgConfigHome = xdg;
    }
    // A HOME that is unset or does not start with a slash gives way to the password entry; if that
    // is missing too, home stays empty.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        facts.home = home;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) {
        facts.home = entry->pw_dir;
    }
    return facts;
}

std::filesystem::path dataFolder() {
    const DataFolderFacts facts = currentDataFolderFacts();
    const auto folder = chooseDataFolder(facts);
    // The program's own folder already exists, so only a configuration folder is created.
    if (folder != facts.programFolder) {
        createPrivateFolders(folder);
    }
    return folder;
}
