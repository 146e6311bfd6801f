#include "beep.h"

#include <canberra.h>

#include <QApplication>

DesktopBeep::DesktopBeep() {
    if (ca_context_create(&m_context) != CA_SUCCESS) {
        m_context = nullptr;
        return;
    }
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "QM-74", CA_PROP_APPLICATION_ID,
                            "qm74", nullptr);
}

DesktopBeep::~DesktopBeep() {
    if (m_context != nullptr) {
        ca_context_destroy(m_context);
    }
}

void DesktopBeep::play() {
    if (m_context != nullptr) {
        if (ca_context_play(m_context, 0, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION,
                            "QM-74 beep", nullptr) == CA_SUCCESS) {
            return;
        }
        // A sound that could not be played once will not be played later either: without a
        // sound device every try costs milliseconds of the measurement and lines of
        // complaints on standard error, so the bell serves from now on.
        ca_context_destroy(m_context);
        m_context = nullptr;
    }
    if (qApp != nullptr) {
        QApplication::beep();
    }
}
