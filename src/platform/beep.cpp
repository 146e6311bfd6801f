/*
 * Counts each MessageBeep call, then passes it to the sink or, once a QApplication exists, to its
 * bell.
 */
#include "beep.h"

#include <QApplication>

namespace {
int g_count = 0;
std::function<void()> g_sink;
}  // namespace

void MessageBeep() {
    ++g_count;
    if (g_sink) {
        g_sink();
    } else if (qApp != nullptr) {
        QApplication::beep();
    }
}

int beepCount() { return g_count; }

void setBeepSink(std::function<void()> sink) { g_sink = std::move(sink); }
