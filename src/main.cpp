/*
 * Picks one of three ways to run from the command line: the log, a text answer or the window. The
 * first two return before QApplication is constructed, so they work without a display. An
 * exception while the window is set up ends in a message box, which needs the QApplication made
 * outside the try block.
 */
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <iostream>

#include "beep.h"
#include "commandline.h"
#include "datafolder.h"
#include "logmode.h"
#include "qtmessagepump.h"
#include "termiosport.h"
#include "tform1.h"

int main(int argc, char** argv) {
    const CommandLine command = parseCommandLine({argv + 1, argv + argc});
    if (command.mode == RunMode::Log) {
        return runLogMode(command.logArguments, dataFolder());
    }
    // Help, version and errors need no display, so they are answered before Qt starts.
    if (const auto status = answerWithoutWindow(command, chooseDataFolder(currentDataFolderFacts()),
                                                std::cout, std::cerr)) {
        return *status;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qm74"));
    QApplication::setDesktopFileName(QStringLiteral("qm74"));
    try {
        const auto folder = dataFolder();
        // Locals are destroyed in reverse order, so the form goes first, while the beep its
        // callback refers to and the port, pump and state it was given still exist.
        DesktopBeep beep;
        TermiosPort port(folder);
        QtMessagePump pump;
        FormState state;
        TForm1 form(state, port, pump, FormContext{folder, [&beep] { beep.play(); }});
        form.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromStdString(e.what()) + QChar('.'));
    }
    return 0;
}
