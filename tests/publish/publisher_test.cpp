// The publisher driven directly, against a broker of the test's own.
#include "publisher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "broker.h"
#include "pseudoterminal.h"
#include "windowpublisher.h"

using namespace std::chrono_literals;

namespace {

const std::string kRun = "2026-12-16T08:59:59.998+00:00";

SampleRow row(std::uint64_t sample) {
    return {sample, LocalTime{2026, 12, 16, 9, 0, 0, 0, 0}, static_cast<std::uint16_t>(sample), 0,
            0};
}

PublishConfig configFor(const Broker& broker) {
    std::string error;
    return {*parseMqttUrl(broker.url("lab/b1"), error), {}, {}};
}

std::vector<std::string> field(const std::vector<std::string>& payloads, const char* name) {
    std::vector<std::string> values;
    for (const std::string& payload : payloads) {
        values.push_back(jsonField(payload, name));
    }
    return values;
}

// Keeps first sightings only: delivery is at least once.
std::vector<std::string> withoutRepeats(const std::vector<std::string>& values) {
    std::vector<std::string> seen;
    for (const std::string& value : values) {
        if (std::find(seen.begin(), seen.end(), value) == seen.end()) {
            seen.push_back(value);
        }
    }
    return seen;
}

TEST(Publisher, KeepsItsBoundWhileTheBrokerIsAwayAndSendsTheRestInOrderOnceBack) {
    TempFolder folder;
    Broker broker(folder.path());
    broker.start();
    // A watcher whose session the broker keeps while the watcher or the broker is away.
    Subscriber watcher(broker.port(), "lab/b1/#", {.clientId = "watcher"});
    ASSERT_TRUE(watcher.waitSubscribed());
    broker.stop();

    std::ostringstream diagnostics;
    constexpr std::size_t kKept = 50;
    Publisher publisher(configFor(broker), "", kRun, "qm74", diagnostics, kKept);
    std::string error;
    int status = 0;
    ASSERT_TRUE(publisher.start(error, status)) << error;
    for (std::uint64_t i = 0; i < 80; ++i) {
        publisher.publishSample(row(i), "COM2");
    }
    broker.start();
    ASSERT_TRUE(watcher.waitFor("lab/b1/sample", kKept, 20s));
    const Publisher::Summary summary = publisher.finish();

    // The newest 50, in order: the oldest were dropped.
    std::vector<std::string> expected;
    for (int i = 30; i < 80; ++i) {
        expected.push_back(std::to_string(i));
    }
    EXPECT_EQ(withoutRepeats(field(watcher.payloads("lab/b1/sample"), "sample")), expected);
    EXPECT_EQ(summary.published, 80u);
    EXPECT_EQ(summary.dropped, 30u);
    EXPECT_EQ(summary.delivered, 50u);
    EXPECT_EQ(summary.undelivered, 30u);
    const std::string said = diagnostics.str();
    EXPECT_NE(said.find("cannot be reached"), std::string::npos) << said;
    EXPECT_NE(said.find("50 of 80 samples delivered"), std::string::npos) << said;
    EXPECT_NE(said.find("30 not delivered (30 of them dropped"), std::string::npos) << said;
}

// Events dropped with the oldest samples are no samples: the end's figures leave them out.
TEST(Publisher, SummaryCountsTheSamplesOnlyWhenEventsAreDroppedToo) {
    TempFolder folder;
    Broker broker(folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/b1/#", {.clientId = "watcher"});
    ASSERT_TRUE(watcher.waitSubscribed());
    broker.stop();

    std::ostringstream diagnostics;
    constexpr std::size_t kKept = 50;
    Publisher publisher(configFor(broker), "", kRun, "qm74", diagnostics, kKept);
    std::string error;
    int status = 0;
    ASSERT_TRUE(publisher.start(error, status)) << error;
    // The oldest 30 messages, dropped: samples 0..19 and 10 events between them.
    for (std::uint64_t i = 0; i < 10; ++i) {
        publisher.publishSample(row(i), "COM2");
        publisher.publishEvent(row(i).time,
                               i % 2 == 0 ? MeasurementEvent::NoReply : MeasurementEvent::PortGone);
    }
    for (std::uint64_t i = 10; i < 70; ++i) {
        publisher.publishSample(row(i), "COM2");
    }
    broker.start();
    ASSERT_TRUE(watcher.waitFor("lab/b1/sample", 50, 20s));
    const Publisher::Summary summary = publisher.finish();

    EXPECT_EQ(withoutRepeats(field(watcher.payloads("lab/b1/sample"), "sample")).front(), "20");
    EXPECT_TRUE(watcher.payloads("lab/b1/event").empty());
    EXPECT_EQ(summary.published, 70u);
    EXPECT_EQ(summary.dropped, 20u);
    EXPECT_EQ(summary.delivered, 50u);
    EXPECT_EQ(summary.undelivered, 20u);
    const std::string said = diagnostics.str();
    EXPECT_NE(said.find("50 of 70 samples delivered"), std::string::npos) << said;
    EXPECT_NE(said.find("20 not delivered (20 of them dropped"), std::string::npos) << said;
}

TEST(Publisher, NumbersTheWindowsSamplesAcrossSweepsAndSendsItsEvents) {
    TempFolder folder;
    Broker broker(folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/b1/#");
    ASSERT_TRUE(watcher.waitSubscribed());

    std::ostringstream diagnostics;
    Publisher publisher(configFor(broker), "", kRun, "qm74", diagnostics);
    std::string error;
    int status = 0;
    ASSERT_TRUE(publisher.start(error, status)) << error;
    const auto listener = windowListener(&publisher);
    listener->sweepStarted();
    for (std::uint64_t column = 0; column < 3; ++column) {
        listener->sampleAccepted(row(column), "COM4");
    }
    listener->eventSeen(row(0).time, MeasurementEvent::NoReply);
    listener->sweepStarted();
    for (std::uint64_t column = 0; column < 2; ++column) {
        listener->sampleAccepted(row(column), "COM5");
    }
    ASSERT_TRUE(watcher.waitFor("lab/b1/sample", 5, 10s));
    ASSERT_TRUE(watcher.waitFor("lab/b1/event", 1, 10s));
    publisher.finish();
    ASSERT_TRUE(watcher.waitFor("lab/b1/status", 2, 10s));

    const auto samples = watcher.payloads("lab/b1/sample");
    EXPECT_EQ(field(samples, "sample"), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(field(samples, "sweep"), (std::vector<std::string>{"0", "0", "0", "1", "1"}));
    EXPECT_EQ(field(samples, "column"), (std::vector<std::string>{"0", "1", "2", "0", "1"}));
    EXPECT_EQ(field(samples, "port"),
              (std::vector<std::string>{"COM4", "COM4", "COM4", "COM5", "COM5"}));
    EXPECT_EQ(field(samples, "run"), std::vector<std::string>(5, kRun));
    EXPECT_EQ(watcher.payloads("lab/b1/event"),
              (std::vector<std::string>{R"({"run":"2026-12-16T08:59:59.998+00:00",)"
                                        R"("time":"2026-12-16T09:00:00.000+00:00",)"
                                        R"("event":"no reply"})"}));
    const auto statuses = watcher.payloads("lab/b1/status");
    EXPECT_EQ(field(statuses, "status"), (std::vector<std::string>{"online", "offline"}));
    EXPECT_EQ(field(statuses, "run"), (std::vector<std::string>{kRun, kRun}));
    EXPECT_NE(diagnostics.str().find("5 of 5 samples delivered"), std::string::npos)
        << diagnostics.str();
}

// A message that comes within the batching's gap after another is held back, and goes on
// its own: the log's "port back" and the first sample after it arrive together, even at
// interval 600, where nothing else is published for a minute.
TEST(Publisher, AMessageHeldBackByTheBatchingGoesWithoutWaitingForTheNext) {
    TempFolder folder;
    Broker broker(folder.path());
    broker.start();
    Subscriber watcher(broker.port(), "lab/b1/#");
    ASSERT_TRUE(watcher.waitSubscribed());
    std::ostringstream diagnostics;
    Publisher publisher(configFor(broker), "", kRun, "qm74", diagnostics);
    std::string error;
    int status = 0;
    ASSERT_TRUE(publisher.start(error, status)) << error;
    ASSERT_TRUE(watcher.waitFor("lab/b1/status", 1, 10s));

    // A sample goes at once and is acknowledged at once; what follows within the gap finds
    // nothing on its way whose acknowledgement would take it along.
    publisher.publishSample(row(0), "COM2");
    ASSERT_TRUE(watcher.waitFor("lab/b1/sample", 1, 10s));
    publisher.publishEvent(row(1).time, MeasurementEvent::PortBack);
    publisher.publishSample(row(1), "COM2");
    // Well within the minute the next sample is away, on a machine however busy.
    EXPECT_TRUE(watcher.waitFor("lab/b1/event", 1, 10s));
    EXPECT_TRUE(watcher.waitFor("lab/b1/sample", 2, 10s));
    publisher.finish();
}

// A goodbye that is not acknowledged in time (a slow link, a backlog) ends without a clean
// disconnection, so that the broker's last will says "offline": a bench that is off never
// stays "online".
TEST(Publisher, AnEndWithSamplesInFlightLeavesTheStatusOffline) {
    TempFolder folder;
    Broker broker(folder.path());
    broker.start();
    std::ostringstream diagnostics;
    auto publisher = std::make_unique<Publisher>(configFor(broker), "", kRun, "qm74", diagnostics);
    std::string error;
    int status = 0;
    ASSERT_TRUE(publisher->start(error, status)) << error;
    {
        Subscriber online(broker.port(), "lab/b1/status");
        ASSERT_TRUE(online.waitFor("lab/b1/status", 1, 10s));
        ASSERT_EQ(jsonField(online.payloads("lab/b1/status").front(), "status"), "online");
    }
    broker.pause();
    for (std::uint64_t i = 0; i < 300; ++i) {
        publisher->publishSample(row(i), "COM2");
    }
    const Publisher::Summary summary = publisher->finish(1s);
    publisher.reset();
    broker.resume();
    EXPECT_GT(summary.undelivered, 0u);
    Subscriber watcher(broker.port(), "lab/b1/status");
    ASSERT_TRUE(watcher.waitSubscribed());
    EXPECT_TRUE(eventually(
        [&] {
            const auto statuses = watcher.payloads("lab/b1/status");
            return !statuses.empty() && jsonField(statuses.back(), "status") == "offline";
        },
        10s));

    Subscriber later(broker.port(), "lab/b1/status");
    ASSERT_TRUE(later.waitFor("lab/b1/status", 1, 10s));
    // The last will names the run it ends.
    EXPECT_EQ(later.messages().front().payload,
              R"({"run":"2026-12-16T08:59:59.998+00:00","status":"offline"})");
    EXPECT_TRUE(later.messages().front().retained);
}

// The threads this process has now.
std::ptrdiff_t threadCount() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
}

// A broker nobody listens on: the network thread is between its tries, or in one, when the
// end comes. The goodbye's time runs out with the sample still kept, and the thread still
// ends and is joined: nothing of the publisher runs on once it has finished.
TEST(Publisher, TheNetworkThreadIsJoinedAtEveryEndWhenNoBrokerListens) {
    std::string error;
    const PublishConfig config{
        *parseMqttUrl("mqtt://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/lab/b1", error),
        {},
        {}};
    const std::ptrdiff_t before = threadCount();
    for (const auto settle : {0ms, 300ms}) {
        std::ostringstream diagnostics;
        Publisher publisher(config, "", kRun, "qm74", diagnostics);
        int status = 0;
        ASSERT_TRUE(publisher.start(error, status)) << error;
        publisher.publishSample(row(0), "COM2");
        std::this_thread::sleep_for(settle);
        const Publisher::Summary summary = publisher.finish(100ms);
        EXPECT_EQ(threadCount(), before) << settle.count() << " ms";
        EXPECT_EQ(summary.undelivered, 1u);
    }
    {
        std::ostringstream diagnostics;
        Publisher publisher(config, "", kRun, "qm74", diagnostics);
        int status = 0;
        ASSERT_TRUE(publisher.start(error, status)) << error;
        publisher.abandon();
        EXPECT_EQ(threadCount(), before) << "abandoned";
    }
}

}  // namespace
