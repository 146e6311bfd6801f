#include "datafolder.h"

#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <system_error>

#include "exefolder.h"

namespace {

const wchar_t* const kFolderName = L"qm74";

bool sameName(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](wchar_t c, wchar_t d) { return std::towlower(c) == std::towlower(d); });
}

// Folder names on Windows ignore case; "C:\Program Files\x" lies under "c:\program files\".
bool liesUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (folder.empty()) {
        return false;
    }
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi) {
        if (fi->empty()) {
            continue;  // the trailing separator of "C:\Program Files\"
        }
        if (pi == p.end() || !sameName(*pi, *fi)) {
            return false;
        }
        ++pi;
    }
    return true;
}

std::filesystem::path knownFolder(REFKNOWNFOLDERID id) {
    PWSTR text = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &text))) {
        folder = text;
    }
    CoTaskMemFree(text);
    return folder;
}

// Whether a file can be created there, asked of the system itself: permissions on Windows
// are lists of rights that only a real attempt weighs correctly.
bool mayCreateFilesIn(const std::filesystem::path& folder) {
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(folder.c_str(), L"qm7", 0, name) == 0) {
        return false;
    }
    DeleteFileW(name);
    return true;
}

}  // namespace

std::filesystem::path chooseDataFolder(const DataFolderFacts& facts) {
    const bool installed =
        std::any_of(facts.programFilesFolders.begin(), facts.programFilesFolders.end(),
                    [&](const auto& folder) { return liesUnder(facts.programFolder, folder); });
    if ((facts.programFolderWritable && !installed) || facts.appData.empty()) {
        return facts.programFolder;
    }
    return facts.appData / kFolderName;
}

std::filesystem::path chooseWorkingFolder(const std::filesystem::path& current,
                                          const DataFolderFacts& facts) {
    const bool installedFolder =
        std::any_of(facts.programFilesFolders.begin(), facts.programFilesFolders.end(),
                    [&](const auto& folder) { return liesUnder(current, folder); });
    return installedFolder ? chooseDataFolder(facts) : current;
}

DataFolderFacts currentDataFolderFacts() {
    DataFolderFacts facts;
    facts.programFolder = executableFolder();
    facts.programFolderWritable = mayCreateFilesIn(facts.programFolder);
    for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
        if (auto folder = knownFolder(*id); !folder.empty()) {
            facts.programFilesFolders.push_back(std::move(folder));
        }
    }
    facts.appData = knownFolder(FOLDERID_RoamingAppData);
    return facts;
}

std::filesystem::path dataFolder() {
    const auto facts = currentDataFolderFacts();
    auto folder = chooseDataFolder(facts);
    if (folder != facts.programFolder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    return folder;
}
