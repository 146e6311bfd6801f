/*
 * Chooses the data folder by ownership and permissions and creates it when needed.
 * currentDataFolderFacts reads the process and the file system, chooseDataFolder decides from
 * those facts alone, and dataFolder prints any explanation to standard error before creating the
 * folder. The program's own folder comes first, then $XDG_CONFIG_HOME, then a .config folder under
 * a home.
 */
#include "datafolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "exefolder.h"
#include "foldertrust.h"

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

// Mode 0775 counts as writable by others because of its group bit; 0755 does not.
bool groupOrOtherMayWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

}  // namespace

std::filesystem::path chooseDataFolder(const DataFolderFacts& facts, std::string* why) {
    if (folderRefusal({facts.installed, false, facts.programFolderOwner == facts.user,
                       groupOrOtherMayWrite(facts.programFolderMode), facts.programFolderWritable})
            .empty()) {
        return facts.programFolder;
    }
    // For root, neither XDG_CONFIG_HOME nor HOME is consulted: under sudo they can still name the
    // calling user's folders, where root would leave files that user cannot change.
    if (facts.user == 0) {
        const auto& home =
            facts.accountHome.is_absolute() ? facts.accountHome : std::filesystem::path("/");
        return home / ".config" / kFolderName;
    }
    // A relative XDG_CONFIG_HOME is invalid and must be ignored; one that others may
    // change is held to the rule of the program's own folder: its COMn links lead to devices.
    const std::filesystem::path xdg(facts.xdgConfigHome);
    std::string refusal;
    // A folder that does not exist yet has no owner or mode to judge, so it is accepted and
    // created later as private. An existing one with mode 0777 is refused. Its writability is
    // passed as true, so that is no reason for refusal here.
    if (xdg.is_absolute() && facts.xdgConfigHomeExists) {
        refusal = folderRefusal({false, false, facts.xdgConfigHomeOwner == facts.user,
                                 groupOrOtherMayWrite(facts.xdgConfigHomeMode), true});
    }
    if (xdg.is_absolute() && refusal.empty()) {
        return xdg / kFolderName;
    }
    // The last resort when neither home is absolute; otherwise the first absolute one wins, HOME
    // before the account's.
    std::filesystem::path folder = std::filesystem::path("/") / ".config" / kFolderName;
    for (const auto& home : {facts.home, facts.accountHome}) {
        if (home.is_absolute()) {
            folder = home / ".config" / kFolderName;
            break;
        }
    }
    // Only a refused absolute path is explained; a relative or unset one is passed over in
    // silence.
    if (why != nullptr && !refusal.empty()) {
        *why = "$XDG_CONFIG_HOME (" + xdg.string() + ") is not used: " + refusal + "; using " +
               folder.string();
    }
    return folder;
}

DataFolderFacts currentDataFolderFacts() {
    DataFolderFacts facts;
    facts.programFolder = executableFolder();
    // The layout `cmake --install` and the package give it: <prefix>/bin beside <prefix>/share.
    std::error_code ec;
    // For a program in /usr/bin this looks for /usr/share/applications/qm74.desktop. With `ec` an
    // error counts as not installed instead of throwing.
    facts.installed = std::filesystem::exists(
        facts.programFolder.parent_path() / "share" / "applications" / "qm74.desktop", ec);
    facts.programFolderWritable = ::access(facts.programFolder.c_str(), W_OK | X_OK) == 0;
    struct stat st {};
    if (::stat(facts.programFolder.c_str(), &st) == 0) {
        facts.programFolderOwner = st.st_uid;
        // The mask drops the file type and keeps the permission bits.
        facts.programFolderMode = st.st_mode & 07777;
    } else {
        // Without stat the owner and mode are unknown, so the folder is marked unwritable, which
        // makes chooseDataFolder pass it over.
        facts.programFolderWritable = false;
    }
    facts.user = ::geteuid();
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) {
        facts.xdgConfigHome = xdg;
        struct stat xdgStat {};
        if (::stat(xdg, &xdgStat) == 0) {
            facts.xdgConfigHomeExists = true;
            facts.xdgConfigHomeOwner = xdgStat.st_uid;
            facts.xdgConfigHomeMode = xdgStat.st_mode & 07777;
        }
    }
    if (const char* home = std::getenv("HOME")) {
        facts.home = home;
    }
    // The effective user's entry is looked up even when HOME is set, since root and a relative
    // HOME depend on it.
    if (const passwd* entry = ::getpwuid(facts.user);
        entry != nullptr && entry->pw_dir != nullptr) {
        facts.accountHome = entry->pw_dir;
    }
    return facts;
}

std::filesystem::path dataFolder() {
    const DataFolderFacts facts = currentDataFolderFacts();
    std::string why;
    const auto folder = chooseDataFolder(facts, &why);
    if (!why.empty()) {
        std::fprintf(stderr, "qm74: %s\n", why.c_str());
    }
    if (folder != facts.programFolder) {
        createPrivateFolders(folder);
    }
    return folder;
}
