// qm74.exe: the window, or the answer to --help, --version, --ports, --link and --unlink on
// the console it was started from.
// clang-format off: windows.h first
#include <windows.h>
// clang-format on
#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "beep.h"
#include "commandline.h"
#include "console.h"
#include "csvlog.h"
#include "datafolder.h"
#include "exitstatus.h"
#include "formstate.h"
#include "portcommand.h"
#include "portmap.h"
#include "publisher.h"
#include "setupapiports.h"
#include "tform1.h"
#include "threadcalls.h"
#include "watchfeed.h"
#include "widetext.h"
#include "win32messagepump.h"
#include "windowpublisher.h"
#include "windowwatch.h"

int main() {
    // --ports, --link and --unlink: answered on the console, no window.
    if (const auto answer =
            answerPortCommand(commandArguments(), dataFolder(), SetupApiPortListing())) {
        writeOut(answer->out);
        writeError(answer->err);
        return answer->status;
    }
    const CommandLine command = parseCommandLine(commandArguments());
    std::string folderRefusal;
    const auto folder = dataFolder(&folderRefusal);
    if (const auto answer = answerWithoutWindow(command, folder, folderRefusal)) {
        (answer->error ? writeError : writeOut)(answer->text);
        return answer->status;
    }

    // Named from the folder the program was started in, before it moves to its own.
    std::filesystem::path openFile;
    if (!command.openFile.empty()) {
        std::error_code ec;
        openFile = std::filesystem::absolute(pathFromUtf8(command.openFile), ec);
    }
    {
        std::error_code ec;
        const auto current = std::filesystem::current_path(ec);
        if (!ec) {
            std::filesystem::current_path(chooseWorkingFolder(current, currentDataFolderFacts()),
                                          ec);
        }
    }
    // Ends after the window, waiting a few seconds at most for what is still on its way.
    ErrorStream diagnostics;
    if (command.watch && command.watch->wildcard) {
        std::ostringstream list;
        const int status = listBenches(*command.watch, list, diagnostics);
        writeOut(list.str());
        return status;
    }
    std::unique_ptr<Publisher> publisher;
    if (command.publish) {
        int status = kExitOk;
        publisher = launchPublisher(*command.publish, "qm74", diagnostics, status);
        if (!publisher) {
            return status;
        }
    }
    const auto listener = windowListener(publisher.get());

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    int status = kExitOk;
    try {
        const auto port = makeDataFolderPort(dataFolder());
        // Tab and the arrow keys move between the controls as in a dialog, here and in
        // the measurement's waits alike.
        HWND dialog = nullptr;
        TForm1* window = nullptr;
        Win32MessagePump pump([&dialog, &window](MSG& message) {
            if (window != nullptr && window->viewMessage(message)) {
                return true;
            }
            return dialog != nullptr && IsDialogMessageW(dialog, &message) != FALSE;
        });
        FormState state;
        const SetupApiPortListing ports;
        TForm1 form(state, *port, pump,
                    FormContext{dataFolder(), playBeep, &ports, {}, listener.get()});
        dialog = form.handle();
        window = &form;
        // A watched bench's feed reaches the window through its own message loop.
        WindowThreadCalls calls;
        WindowWatch watch(form,
                          [&calls](std::function<void()> call) { calls.post(std::move(call)); });
        if (command.watch) {
            int watchStatus = kExitFailure;
            if (!watch.start(*command.watch, diagnostics, watchStatus)) {
                return watchStatus;
            }
        }
        form.show(SW_SHOWNORMAL);
        if (!openFile.empty()) {
            form.dispatchCall([&form, &openFile] { form.openFile(openFile); });
        }
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            pump.handle(message);
        }
        // The status the window's end asked for, carried by WM_QUIT.
        status = static_cast<int>(message.wParam);
        watch.stop();
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, toWide(std::string(e.what()) + ".").c_str(), L"qm74",
                    MB_OK | MB_ICONERROR);
        status = kExitFailure;
    }
    // The window and its port are gone; the publisher's goodbye comes last.
    return status;
}
