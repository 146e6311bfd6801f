// Arbitrary bytes as one read from the port: the frame search and the plotting of a
// sample must never read outside the bytes of this read, crash, or move PlotX by more
// than one column.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame.h"
#include "measurement.h"

namespace {

class NullPort : public SerialPort {
public:
    bool open(const std::string&) override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    LineSettings getState() override { return {}; }
    void setState(const LineSettings&) override {}
    void setupComm(std::size_t, std::size_t) override {}
    void purgeInput() override {}
    std::optional<std::size_t> queuedCount() override { return 0; }
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
    void write(const std::uint8_t*, std::size_t) override {}
    void escape(LineFunction) override {}
    WakeHandle replyWake() override { return kNoWake; }
    bool hasGone() const override { return false; }
    bool reopen() override { return false; }
};

class NullPump : public MessagePump {
public:
    void ProcessMessages() override {}
    void WaitMessage(int) override {}
};

class Host : public MeasurementHost {
public:
    void SetStatus(const std::string&) override {}
    void Beep() override {}
    bool IsChecked(Option option) const override { return (options >> static_cast<int>(option)) & 1; }
    std::string SelectedPortName() const override { return "COM1"; }
    void AddMonitorLine(const std::string&) override {}
    void SaveScreenImage() override {}
    void EndProgram(int) override { std::abort(); }
    unsigned options = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Canvas canvas(872, 591, clSilver);
    if (size < 2) {
        return 0;
    }
    FormState state;
    NullPort port;
    NullPump pump;
    Host host;
    host.options = data[0];
    state.PlotX = static_cast<std::uint16_t>(180 + data[1] % 640);
    state.LevelState = {static_cast<std::uint8_t>(data[1] & 1u), 1, 0, 1};
    data += 2;
    size -= 2;
    const std::size_t count = size < state.RxBuffer.size() ? size : state.RxBuffer.size();
    // Stale bytes beyond the read must never be used: fill them with sync bytes.
    state.RxBuffer.fill(0x55);
    for (std::size_t i = 0; i < count; ++i) {
        state.RxBuffer[i] = data[i];
    }
    state.RxCount = count;
    const std::uint16_t before = state.PlotX;
    Measurement measurement(state, port, pump, canvas, host);
    const bool accepted = measurement.ProcessReply();
    // The window and the headless log take their frames from the same search.
    if (findFrame(data, count).has_value() != accepted) {
        std::abort();
    }
    if (accepted) {
        bool found = false;
        for (std::size_t i = 0; i < count && i < 50; ++i) {
            if (data[i] == 0x55) {
                found = i + 6 <= count;
                break;
            }
        }
        if (!found || state.PlotX != before + 1) {
            std::abort();
        }
    } else if (state.PlotX != before) {
        std::abort();
    }
    for (auto level : state.LevelState) {
        if (level > 1) {
            std::abort();
        }
    }
    return 0;
}
