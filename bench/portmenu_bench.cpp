// Opening a port button's menu as a right-click does, on a made-up bench of 100 USB
// adapters: the devices found, the entries, the menu's actions and its popup (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRadioButton>
#include <string>

#include "madeupsystem.h"
#include "qtapp.h"
#include "recordingport.h"
#include "scriptedpump.h"
#include "tform1.h"

namespace {

constexpr int kAdapters = 100;

void BM_OpenPortMenu(benchmark::State& state) {
    // Qt reads the platform name when the application object is built, so this has to be set
    // before testApp(); set later, it would have no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testApp();
    MadeUpSystem system;
    for (int i = 0; i < kAdapters; ++i) {
        // Serials run from B200000 to B200099, so the description and by-id link of each adapter
        // are distinct and no entry can merge with another.
        const std::string serial = "B" + std::to_string(200000 + i);
        const std::string kernelName = "ttyACM" + std::to_string(i);
        system.describe(kernelName, {"CDC serial", "Maker", serial});
        system.byId("usb-Maker_CDC_serial_" + serial + "-if00", system.node(kernelName));
    }
    TempFolder data;
    RecordingPort port;
    FormState formState;
    ScriptedPump pump{formState};
    TForm1 form(formState, port, pump,
                FormContext{data.path(), [] {}, {}, system.roots(), system.descriptions()});
    QRadioButton* button = form.RadioButton9;
    const QPoint at(5, 5);
    std::size_t entries = 0;
    for (auto _ : state) {
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, button->mapToGlobal(at));
        // sendEvent() delivers the click synchronously, so the menu is already there when it
        // returns and can be looked up among the form's children.
        QCoreApplication::sendEvent(button, &click);
        auto* menu = form.findChild<QMenu*>();
        entries = static_cast<std::size_t>(menu->actions().size());
        // Without this, menus would pile up under the form and the next findChild() could return
        // an old one. The deletion is part of the timed pass.
        delete menu;
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_OpenPortMenu)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
