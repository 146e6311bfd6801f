// qm74.com: the console twin of the window program qm74.exe beside it. cmd and PowerShell
// take it when the user types `qm74` (.COM comes before .EXE in PATHEXT), and being a
// console program it keeps the prompt until it ends and hands back its status. It runs the
// log itself, in this console; the window goes to qm74.exe without waiting, as for any
// window program; every other command goes to qm74.exe too, with this console's standard
// handles, and its status comes back as this program's.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <iostream>
#include <string>
#include <vector>

#include "datafolder.h"
#include "exitstatus.h"
#include "logmode.h"
#include "publishinglogcopy.h"
#include "systemerror.h"
#include "widetext.h"

namespace {

// The command line after the program's name, as the system split it for CommandLineToArgvW:
// a quoted name ends at its closing quote, any other at the first blank.
std::wstring argumentsText() {
    const std::wstring line = GetCommandLineW();
    std::size_t end = 0;
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t");
        end = end == std::wstring::npos ? line.size() : end;
    }
    return line.substr(end);
}

// qm74.exe in this program's folder.
std::wstring windowProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"qm74.exe";
}

// A copy of a standard handle that the child inherits; null when there is none.
HANDLE inheritable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// Starts qm74.exe with the same arguments; with `wait` its standard handles are ours and
// its status is returned once it has ended.
int handOver(bool wait) {
    const std::wstring program = windowProgram();
    std::wstring commandLine = L"\"" + program + L"\"" + argumentsText();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (wait) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inheritable(STD_INPUT_HANDLE);
        startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
        startup.hStdError = inheritable(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, wait ? TRUE : FALSE,
                       0, nullptr, nullptr, &startup, &process);
    const DWORD error = GetLastError();
    for (const HANDLE copy : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (copy != nullptr) {
            CloseHandle(copy);
        }
    }
    if (!started) {
        std::cerr << ("qm74: cannot start " + fromWide(program) + ": " + systemReason(error) + "\n")
                  << std::flush;
        return kExitFailure;
    }
    DWORD status = kExitOk;
    if (wait) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int main() {
    std::vector<std::string> args = commandArguments();
    if (!args.empty() && args.front() == "--log") {
        args.erase(args.begin());
        PublishingLogCopy broker;
        return runLogMode(args, dataFolder(), &broker);
    }
    return handOver(!args.empty());
}
