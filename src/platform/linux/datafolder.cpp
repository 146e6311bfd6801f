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
    for (const auto& part : folder) {
        partial /= part;
        ::mkdir(partial.c_str(), 0700);  // an existing folder is fine; the last one shows
    }
}

}  // namespace

std::filesystem::path chooseDataFolder(const DataFolderFacts& facts) {
    const bool groupOrOtherMayWrite = (facts.programFolderMode & (S_IWGRP | S_IWOTH)) != 0;
    if (!facts.installed && facts.programFolderWritable && facts.programFolderOwner == facts.user &&
        !groupOrOtherMayWrite) {
        return facts.programFolder;
    }
    if (facts.user == 0) {
        const auto& home =
            facts.accountHome.is_absolute() ? facts.accountHome : std::filesystem::path("/");
        return home / ".config" / kFolderName;
    }
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const std::filesystem::path xdg(facts.xdgConfigHome);
    if (xdg.is_absolute()) {
        return xdg / kFolderName;
    }
    for (const auto& home : {facts.home, facts.accountHome}) {
        if (home.is_absolute()) {
            return home / ".config" / kFolderName;
        }
    }
    return std::filesystem::path("/") / ".config" / kFolderName;
}

DataFolderFacts currentDataFolderFacts() {
    DataFolderFacts facts;
    facts.programFolder = executableFolder();
    // The layout `cmake --install` and the package give it: <prefix>/bin beside <prefix>/share.
    std::error_code ec;
    facts.installed = std::filesystem::exists(
        facts.programFolder.parent_path() / "share" / "applications" / "qm74.desktop", ec);
    facts.programFolderWritable = ::access(facts.programFolder.c_str(), W_OK | X_OK) == 0;
    struct stat st {};
    if (::stat(facts.programFolder.c_str(), &st) == 0) {
        facts.programFolderOwner = st.st_uid;
        facts.programFolderMode = st.st_mode & 07777;
    } else {
        facts.programFolderWritable = false;
    }
    facts.user = ::geteuid();
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
        facts.xdgConfigHome = xdg;
    }
    if (const char* home = std::getenv("HOME")) {
        facts.home = home;
    }
    if (const passwd* entry = ::getpwuid(facts.user);
        entry != nullptr && entry->pw_dir != nullptr) {
        facts.accountHome = entry->pw_dir;
    }
    return facts;
}

std::filesystem::path dataFolder() {
    const DataFolderFacts facts = currentDataFolderFacts();
    const auto folder = chooseDataFolder(facts);
    if (folder != facts.programFolder) {
        createPrivateFolders(folder);
    }
    return folder;
}
