#pragma once

#include <iostream>
#include <memory>
#include <string>

#include "logsession.h"
#include "publisher.h"

// A log system whose second way out is an MQTT broker, when the options name one: the
// same on every system.
class PublishingLogSystem : public LogSystem {
  public:
    bool startCopy(const LogOptions& options, int& status) override {
        if (options.publish) {
            m_publisher = launchPublisher(*options.publish, "qm74 --log", std::cerr, status);
            return m_publisher != nullptr;
        }
        return true;
    }
    void copySample(const SampleRow& row, const std::string& port) override {
        if (m_publisher) {
            m_publisher->publishSample(row, port);
        }
    }
    void copyEvent(const LocalTime& time, MeasurementEvent event) override {
        if (m_publisher) {
            m_publisher->publishEvent(time, event);
        }
    }
    void abandonCopy() override {
        if (m_publisher) {
            m_publisher->abandon();
        }
    }

  protected:
    // Says goodbye to the broker, a few seconds at most.
    void endCopy() { m_publisher.reset(); }

  private:
    std::unique_ptr<Publisher> m_publisher;
};
