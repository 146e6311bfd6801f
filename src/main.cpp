#include <QApplication>
#include <QMessageBox>
#include <cstring>
#include <exception>

#include "logmode.h"
#include "qtmessagepump.h"
#include "termiosport.h"
#include "tform1.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--log") == 0) {
        return runLogMode(argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qm74"));
    try {
        TermiosPort port;
        QtMessagePump pump;
        TForm1 form(port, pump);
        form.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromStdString(e.what()) + QChar('.'));
    }
    return 0;
}
