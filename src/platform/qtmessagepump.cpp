/*
 * Runs the waits on Qt's event loop, with at most one socket notifier as the second thing that can
 * end a sleep. WaitMessage first sets the notifier up for this call's descriptor and only then
 * enters the loop.
 */
#include "qtmessagepump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

QtMessagePump::QtMessagePump() = default;

// Defined here because the unique_ptr needs the full QSocketNotifier type, which the header only
// declares.
QtMessagePump::~QtMessagePump() = default;

void QtMessagePump::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtMessagePump::WaitMessage(int wakeFd) {
    if (wakeFd < 0) {
        // Not left watching: the descriptor may be closed before the next wait on it.
        if (m_notifier) {
            m_notifier->setEnabled(false);
        }
    } else if (m_notifier && m_notifier->socket() == wakeFd) {
        m_notifier->setEnabled(true);
    } else {
        // Assigning destroys the notifier of the previous descriptor, so two are never kept.
        m_notifier = std::make_unique<QSocketNotifier>(wakeFd, QSocketNotifier::Read);
        QSocketNotifier* n = m_notifier.get();
        QObject::connect(n, &QSocketNotifier::activated, n, [n] { n->setEnabled(false); });
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
