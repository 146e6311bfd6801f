/*
 * Names the measurement events and reports a port's loss and return once each: m_gone remembers
 * that the loss was told, so calls repeated while the port stays away tell nothing more.
 */
#include "measurementevent.h"

#include "exchange.h"

const char* eventName(MeasurementEvent event) {
    switch (event) {
        case MeasurementEvent::NoReply:
            return "no reply";
        case MeasurementEvent::NoSyncByte:
            return "no sync byte";
        case MeasurementEvent::PortGone:
            return "port gone";
        case MeasurementEvent::PortBack:
            return "port back";
    }
    // Reached only by a value outside the enumerators; a new event needs its own case.
    return "";
}

void PortWatch::reconnect(SerialPort& port, const std::function<void(MeasurementEvent)>& tell) {
    if (!port.hasGone()) {
        // Also when another port was opened meanwhile: that one has not gone.
        m_gone = false;
        return;
    }
    if (!m_gone) {
        m_gone = true;
        if (tell) {
            tell(MeasurementEvent::PortGone);
        }
    }
    reconnectIfGone(port);
    if (!port.hasGone()) {
        m_gone = false;
        if (tell) {
            tell(MeasurementEvent::PortBack);
        }
    }
}
