/*
 * Makes one exchange with the unit over the serial port and spaces the exchanges out. runPass
 * reconnects a lost port, sends the request, waits for the reply, hands its byte count to the
 * caller and then sits out the pacing countdown. Neither countdown is decremented here; both must
 * be counted down from outside while the pump waits.
 */
#include "exchange.h"

#include <algorithm>

#include "portcontrol.h"

void prepareForMeasuring(SerialPort& port) {
    ApplyLineFormat(port, kUnitLineSpeed);
    port.setupComm(kMeasureQueueSize, kMeasureQueueSize);
    SetMeasuringLines(port);
}

void reconnectIfGone(SerialPort& port) {
    if (port.hasGone() && port.reopen()) {
        prepareForMeasuring(port);
    }
}

void sendRequest(SerialPort& port, std::uint16_t samplingTime) {
    // An interval of 600 (0x0258) goes out as 0x58, which is 88.
    const auto request = static_cast<std::uint8_t>(samplingTime & 0xFF);
    port.write(&request, 1);
}

std::optional<std::size_t> waitForReply(SerialPort& port, MessagePump& pump,
                                        std::int16_t& replyTicks, std::uint8_t* buffer,
                                        std::size_t size) {
    replyTicks = kReplyTimeoutTicks;
    while (replyTicks != 0) {
        // A count that cannot be had (no port, a port that has gone) counts as no bytes.
        const std::optional<std::size_t> queued = port.queuedCount();
        if (queued.value_or(0) >= kMinReply) {
            const std::size_t wanted = std::min(*queued, size);
            // The outer min keeps the returned count within the buffer even if the port reports
            // more than was asked for.
            const std::size_t count = std::min(port.read(buffer, wanted), wanted);
            port.purgeInput();
            return count;
        }
        pump.WaitMessage(queued ? port.replyWake() : kNoWake);
    }
    return std::nullopt;
}

std::int16_t paceCount(std::uint16_t samplingTime) {
    // An interval of 10 gives 9, and 1 gives 0, which means no pacing wait.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(samplingTime - 1));
}

bool runPass(const PassContext& pass, const std::uint16_t& samplingTime, const PassSteps& steps) {
    pass.watch.reconnect(pass.port, steps.portChanged);
    if (steps.beforeRequest) {
        steps.beforeRequest();
    }
    sendRequest(pass.port, samplingTime);
    const std::optional<std::size_t> count =
        waitForReply(pass.port, pass.pump, pass.replyTicks, pass.buffer.data(), pass.buffer.size());
    if (!count) {
        // The bytes of a partial reply go, so that they do not begin the next one.
        pass.port.purgeInput();
    }
    if (!steps.afterReply(count)) {
        return false;
    }
    // This countdown was loaded before the request went out, so time spent on the reply counts
    // towards the interval instead of being added to it.
    while (pass.paceTicks != 0) {
        pass.pump.WaitMessage();
    }
    pass.paceTicks = paceCount(samplingTime);
    return true;
}
