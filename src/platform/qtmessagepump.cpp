#include "qtmessagepump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <memory>

void QtMessagePump::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtMessagePump::WaitMessage(int wakeFd) {
    std::unique_ptr<QSocketNotifier> notifier;
    if (wakeFd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(wakeFd, QSocketNotifier::Read);
        QSocketNotifier* n = notifier.get();
        QObject::connect(n, &QSocketNotifier::activated, n, [n] { n->setEnabled(false); });
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
