// Finding the ports on a made-up system as large as a busy bench: 100 USB adapters under
// /dev/serial/by-id, each with its udev description, and a kernel's 32 ttyS nodes of which
// 4 have a UART.
#include <benchmark/benchmark.h>

#include <string>

#include "madeupsystem.h"
#include "portlink.h"

namespace {

constexpr int kAdapters = 100;
constexpr int kTtyS = 32;
constexpr int kRealUarts = 4;

void makeBusyBench(MadeUpSystem& system) {
    for (int i = 0; i < kAdapters; ++i) {
        const std::string node = "ttyUSB" + std::to_string(i);
        system.node(node);
        system.describe(node, {"FT232R USB UART", "FTDI", "A" + std::to_string(100000 + i)});
        system.byId("usb-FTDI_FT232R_USB_UART_A" + std::to_string(100000 + i) + "-if00-port0",
                    "../../" + node);
    }
    for (int i = 0; i < kTtyS; ++i) {
        const std::string node = "ttyS" + std::to_string(i);
        system.node(node);
        system.uartType(node, i < kRealUarts ? "4" : "0");
    }
    system.consoleActive("tty0 ttyS0");
}

// What --ports and the port menu ask for: every device found, with what stops it.
void BM_ListPorts(benchmark::State& state) {
    MadeUpSystem system;
    makeBusyBench(system);
    const PortFinder finder(system.roots(), currentUserFacts(), system.descriptions());
    std::size_t found = 0;
    for (auto _ : state) {
        found = finder.list().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["ports"] = static_cast<double>(found);
}
BENCHMARK(BM_ListPorts)->Unit(benchmark::kMillisecond);

// The seven tooltips of the port buttons.
void BM_WhereAllComsLead(benchmark::State& state) {
    MadeUpSystem system;
    makeBusyBench(system);
    TempFolder data;
    const PortFinder finder(system.roots(), currentUserFacts(), system.descriptions());
    for (int n = 1; n <= 7; n += 2) {
        const std::string name =
            "usb-FTDI_FT232R_USB_UART_A" + std::to_string(100000 + n) + "-if00-port0";
        std::filesystem::create_symlink(system.dev() / "serial/by-id" / name,
                                        data.path() / ("COM" + std::to_string(n)));
    }
    for (auto _ : state) {
        for (const char* com : {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7"}) {
            benchmark::DoNotOptimize(leadText(whereComLeads(com, data.path(), finder)));
        }
    }
}
BENCHMARK(BM_WhereAllComsLead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
