#include "qtmessagepump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

QtMessagePump::QtMessagePump() = default;

QtMessagePump::~QtMessagePump() = default;

void QtMessagePump::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtMessagePump::WaitMessage(int wakeFd) {
    if (wakeFd < 0) {
        // Not left watching: the descriptor may be closed before the next wait on it.
        if (m_notifier) {
            m_notifier->setEnabled(false);
        }
    } else {
        // Turning a notifier on or off wakes the event loop once more, so one that stays
        // on from reply to reply saves a round per sample.
        if (!m_notifier || m_notifier->socket() != wakeFd) {
            m_notifier = std::make_unique<QSocketNotifier>(wakeFd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                             [this] { activated(); });
        } else {
            m_notifier->setEnabled(true);
        }
        m_firedSinceWait = false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtMessagePump::activated() {
    if (m_firedSinceWait) {
        m_notifier->setEnabled(false);
    }
    m_firedSinceWait = true;
}
