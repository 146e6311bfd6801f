#pragma once

#include <cstdint>
#include <memory>

#include "measurementevent.h"
#include "publisher.h"

// The window's samples and events to the publisher: each sample numbered from 0 since the
// program started, never wrapping, with its sweep and column.
class WindowPublisher : public MeasurementListener {
  public:
    explicit WindowPublisher(Publisher& publisher) : m_publisher(publisher) {}

    void sweepStarted() override;
    void sampleAccepted(const SampleRow& row, const std::string& port) override;
    void eventSeen(const LocalTime& time, MeasurementEvent event) override;

  private:
    Publisher& m_publisher;
    std::uint64_t m_nextSample = 0;
    std::uint64_t m_sweepsStarted = 0;
};

// A listener for the window when there is a publisher, else nullptr.
std::unique_ptr<MeasurementListener> windowListener(Publisher* publisher);
