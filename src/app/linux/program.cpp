/*
 * Takes the program from its arguments to its exit status in stages, each of which may end the
 * run: the log mode, the printed answers, the port commands, the list of benches and at last the
 * window. Whatever needs no display is done before QApplication is made. The order of the
 * declarations matters from the publisher on, since later objects hold pointers or references to
 * earlier ones and are destroyed before them.
 */
#include "program.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <iostream>
#include <memory>

#include "beep.h"
#include "commandline.h"
#include "datafolder.h"
#include "endonsignal.h"
#include "exitstatus.h"
#include "logmode.h"
#include "publisher.h"
#include "publishinglogcopy.h"
#include "qtmessagepump.h"
#include "stopsignals.h"
#include "termiosport.h"
#include "tform1.h"
#include "watchfeed.h"
#include "windowpublisher.h"
#include "windowwatch.h"

// Skips the program's name, so argc must be at least 1.
int runProgram(int argc, char** argv, const ProgramSystem& system) {
    const CommandLine command = parseCommandLine({argv + 1, argv + argc});
    if (command.mode == RunMode::Log) {
        PublishingLogCopy broker;
        return runLogMode(command.logArguments, dataFolder(), system.roots, &broker);
    }
    // Help, version, errors and the port links need no display, so they are answered
    // before Qt starts.
    if (const auto status = answerWithoutWindow(command, chooseDataFolder(currentDataFolderFacts()),
                                                std::cout, std::cerr)) {
        return *status;
    }
    const PortFinder finder(system.roots, currentUserFacts(), system.describe);
    if (const auto status =
            answerPortCommand(command, dataFolder(), finder, std::cout, std::cerr)) {
        return *status;
    }

    if (command.watch && command.watch->wildcard) {
        return listBenches(*command.watch, std::cout, std::cerr);
    }

    // Ends after the window, waiting a few seconds at most for what is still on its way.
    std::unique_ptr<Publisher> publisher;
    // Set for the window mode alone, as parsing refuses it with the others. When the launch fails,
    // launchPublisher supplies the exit status.
    if (command.publish) {
        int status = 0;
        publisher = launchPublisher(*command.publish, "qm74", std::cerr, status);
        if (!publisher) {
            return status;
        }
    }
    // The pointer is null when nothing is published. The form gets a bare pointer to the listener,
    // which therefore has to outlive it.
    const auto listener = windowListener(publisher.get());

    StopSignals stopSignals;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qm74"));
    QApplication::setDesktopFileName(QStringLiteral("qm74"));
    int status = kExitOk;
    // An exception destroys the form and the port before the handler runs. The application object
    // stands outside the block, so the message box can still be shown.
    try {
        const auto folder = dataFolder();
        DesktopBeep beep;
        TermiosPort port(folder, system.roots);
        QtMessagePump pump;
        FormState state;
        TForm1 form(state, port, pump,
                    FormContext{folder,
                                [&beep] { beep.play(); },
                                {},
                                system.roots,
                                system.describe,
                                listener.get()});
        endOnStopSignals(form, stopSignals);
        // Hands calls to the form's event loop instead of running them on the spot, so they are
        // carried out in the form's thread. The watch is declared after the form and so is gone
        // before it.
        WindowWatch watch(form, [&form](std::function<void()> call) {
            QMetaObject::invokeMethod(&form, std::move(call), Qt::QueuedConnection);
        });
        if (command.watch) {
            int watchStatus = kExitFailure;
            // Started before the window is shown: on failure the program returns without one ever
            // appearing.
            if (!watch.start(*command.watch, std::cerr, watchStatus)) {
                return watchStatus;
            }
        }
        form.show();
        if (!command.openFile.empty()) {
            // Both captures are references, which holds because the form and the command outlive
            // the event loop.
            form.dispatchCall([&form, &command] { form.openFile(command.openFile); });
        }
        status = QApplication::exec();
        watch.stop();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromStdString(e.what()) + QChar('.'));
        status = kExitFailure;
    }
    // The window and its port are gone; the publisher's goodbye comes last.
    return status;
}
