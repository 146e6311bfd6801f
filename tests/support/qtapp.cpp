/*
 * Creates the test program's QApplication on first call; argc and argv are static because Qt keeps
 * referring to them.
 */
#include "qtapp.h"

#include <QApplication>

QApplication& testApp() {
    static int argc = 1;
    static char name[] = "qm74-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QApplication::setApplicationName(QStringLiteral("qm74"));
        return a;
    }();
    return *app;
}
