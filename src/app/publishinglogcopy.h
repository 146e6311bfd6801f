#pragma once

#include <cstddef>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logsession.h"
#include "publisher.h"
#include "publishoptions.h"

// The end of the log's usage with --mqtt, wrapped to follow the log's last line on this
// system.
extern const char* const kPublishingLogNote;

// The log's second way out: an MQTT broker, when the options name one. The program joins
// the feed to the log, its options to the log's; the same on every system.
class PublishingLogCopy : public LogCopy {
  public:
    bool take(const std::vector<std::string>& args, std::size_t& i, std::string& error) override {
        return takePublishArgument(args, i, m_arguments, error);
    }
    std::string finish() override {
        std::string error;
        m_config = publishConfig(m_arguments, error);
        return error;
    }
    LogUsageLines usage() const override {
        return {" [--mqtt URL]", kPublishUsage, kPublishingLogNote};
    }
    bool start(const LogOptions& /*options*/, int& status) override {
        if (m_config) {
            m_publisher = launchPublisher(*m_config, "qm74 --log", std::cerr, status);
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
    PublishArguments m_arguments;
    std::optional<PublishConfig> m_config;
    std::unique_ptr<Publisher> m_publisher;
};
