/*
 * Connects the stop signals' pipe to the window's event loop.
 */
#include "endonsignal.h"

#include <QSocketNotifier>

#include "stopsignals.h"
#include "tform1.h"

void endOnStopSignals(TForm1& form, const StopSignals& stopSignals) {
    // Without a pipe there is nothing to watch.
    if (stopSignals.readFd() < 0) {
        return;
    }
    // The form owns the notifier and deletes it.
    auto* notifier = new QSocketNotifier(stopSignals.readFd(), QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [notifier, &form] {
        // The pipe stays readable; one ending is enough.
        notifier->setEnabled(false);
        form.EndNow();
    });
}
