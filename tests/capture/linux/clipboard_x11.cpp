/*
 * Shows the form, lets its Button8Click handler fill the clipboard and reads the result back
 * through xclip, a separate X client. Under X11 the owner of a selection hands out the data on
 * request, so this process has to go on handling events while xclip waits for it. The offered
 * formats are checked first, then the PNG is decoded and compared with the clipboard's own image.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <cstdlib>

#include "madeupsystem.h"
#include "qtapp.h"
#include "qtmessagepump.h"
#include "recordingport.h"
#include "tform1.h"

namespace {

// Runs a command while the event loop keeps serving the clipboard to it; a command that
// has not finished within 10 s is killed and gives nothing.
QByteArray runServing(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return {};
    }
    QElapsedTimer elapsed;
    elapsed.start();
    // The 10 ms wait doubles as the pause between two rounds of events; one long wait here would
    // leave xclip without its answer until the time limit.
    while (!process.waitForFinished(10)) {
        if (elapsed.elapsed() > 10000) {
            process.kill();
            process.waitForFinished(1000);
            ADD_FAILURE() << program.toStdString() << " did not finish in time";
            return {};
        }
        QApplication::processEvents();
    }
    return process.readAllStandardOutput();
}

TEST(Clipboard, CopyLeavesThePictureOfTheWindowForOtherPrograms) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    testApp();
    RecordingPort port;
    QtMessagePump pump;
    FormState state;
    const MadeUpSystem system;
    TForm1 form(state, port, pump, FormContext{{}, {}, {}, system.roots()});
    form.show();
    QApplication::processEvents();
    form.dispatch(&TForm1::Button8Click);

    const QByteArray targets =
        runServing("xclip", {"-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    EXPECT_TRUE(targets.contains("image/bmp")) << targets.toStdString();

    const QByteArray png =
        runServing("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
    // Both pictures are brought to one format, since images of different formats do not compare
    // equal. Data that cannot be decoded gives a null image, which stays null here and stops at
    // the next check.
    const QImage pasted = QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(pasted.isNull());
    EXPECT_EQ(pasted.size(), QSize(872, 591));
    // What the other program got is exactly what the window put there.
    EXPECT_EQ(pasted, QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32));
}

}  // namespace
