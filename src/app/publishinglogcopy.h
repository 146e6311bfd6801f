#pragma once

#include <iostream>
#include <memory>
#include <string>

#include "logsession.h"
#include "publisher.h"

// The log's second way out: an MQTT broker, when the options name one. The program joins
// the feed to the log; the same on every system.
class PublishingLogCopy : public LogCopy {
  public:
    bool start(const LogOptions& options, int& status) override {
        if (options.publish) {
            m_publisher = launchPublisher(*options.publish, "qm74 --log", std::cerr, status);
            return m_publisher != nullptr;
        }
        return true;
    }
    void sample(const SampleRow& row, const std::string& port) override {
        if (m_publisher) {
            m_publisher->publishSample(row, port);
        }
    }
    void event(const LocalTime& time, MeasurementEvent event) override {
        if (m_publisher) {
            m_publisher->publishEvent(time, event);
        }
    }
    void abandon() override {
        if (m_publisher) {
            m_publisher->abandon();
        }
    }
    // Says goodbye to the broker, a few seconds at most.
    void end() override { m_publisher.reset(); }

  private:
    std::unique_ptr<Publisher> m_publisher;
};
