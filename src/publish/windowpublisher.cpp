/*
 * Turns the window's measurement callbacks into publisher calls, giving each row a running number
 * in place of its place in the sweep.
 */
#include "windowpublisher.h"

void WindowPublisher::sweepStarted() { ++m_sweepsStarted; }

void WindowPublisher::sampleAccepted(const SampleRow& row, const std::string& port) {
    SampleRow numbered = row;
    numbered.sample = m_nextSample++;
    // The first started sweep is number 0; a sample before any start also gets 0, as the unsigned
    // count must not go below zero.
    const SweepPlace place{m_sweepsStarted == 0 ? 0 : m_sweepsStarted - 1,
                           static_cast<std::uint16_t>(row.sample)};
    m_publisher.publishSample(numbered, port, &place);
}

void WindowPublisher::eventSeen(const LocalTime& time, MeasurementEvent event) {
    m_publisher.publishEvent(time, event);
}

std::unique_ptr<MeasurementListener> windowListener(Publisher* publisher) {
    if (publisher == nullptr) {
        return nullptr;
    }
    return std::make_unique<WindowPublisher>(*publisher);
}
