// The publisher driven directly, against a broker of the test's own.
#include "publisher.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A broker of the test's own, started, and a publisher to it that says its lines into
// `diagnostics`, read once the publisher has finished.
class PublisherToBroker : public ::testing::Test {
  protected:
    void SetUp() override { broker.start(); }

    void startPublisher(std::size_t kept = Publisher::kDefaultKept) {
        publisher =
            std::make_unique<Publisher>(configFor(broker), "", kRun, "qm74", diagnostics, kept);
        std::string error;
        int status = 0;
        ASSERT_TRUE(publisher->start(error, status)) << error;
    }
    // A watcher of the samples, subscribed, for a broker that has just started.
    std::unique_ptr<Subscriber> watchSamples() {
        auto watcher = std::make_unique<Subscriber>(broker.port(), "lab/b1/sample");
        EXPECT_TRUE(watcher->waitSubscribed());
        return watcher;
    }
    // Publishes samples from `first` on, one every 100 ms, until `watcher` has one of them;
    // the number after the last one published.
    std::uint64_t publishUntilOneArrives(std::uint64_t first, Subscriber& watcher,
                                         std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::uint64_t next = first;
        while (std::chrono::steady_clock::now() < deadline) {
            publisher->publishSample(row(next++), "COM2");
            if (eventually([&] { return !watcher.payloads("lab/b1/sample").empty(); }, 100ms)) {
                break;
            }
        }
        return next;
    }

    TempFolder folder;
    Broker broker{folder.path()};
    std::ostringstream diagnostics;
    std::unique_ptr<Publisher> publisher;
};

TEST_F(PublisherToBroker, KeepsItsBoundWhileTheBrokerIsAwayAndSendsTheRestInOrderOnceBack) {
    // A watcher whose session the broker keeps while the watcher or the broker is away.
    Subscriber watcher(broker.port(), "lab/b1/#", {.clientId = "watcher"});
    ASSERT_TRUE(watcher.waitSubscribed());
    broker.stop();

    constexpr std::size_t kKept = 50;
    ASSERT_NO_FATAL_FAILURE(startPublisher(kKept));
    for (std::uint64_t i = 0; i < 80; ++i) {
        publisher->publishSample(row(i), "COM2");
    }
    broker.start();
    ASSERT_TRUE(watcher.waitFor("lab/b1/sample", kKept, 20s));
    const Publisher::Summary summary = publisher->finish();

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
TEST_F(PublisherToBroker, SummaryCountsTheSamplesOnlyWhenEventsAreDroppedToo) {
    Subscriber watcher(broker.port(), "lab/b1/#", {.clientId = "watcher"});
    ASSERT_TRUE(watcher.waitSubscribed());
    broker.stop();

    constexpr std::size_t kKept = 50;
    ASSERT_NO_FATAL_FAILURE(startPublisher(kKept));
    // The oldest 30 messages, dropped: samples 0..19 and 10 events between them.
    for (std::uint64_t i = 0; i < 10; ++i) {
        publisher->publishSample(row(i), "COM2");
        publisher->publishEvent(
            row(i).time, i % 2 == 0 ? MeasurementEvent::NoReply : MeasurementEvent::PortGone);
    }
    for (std::uint64_t i = 10; i < 70; ++i) {
        publisher->publishSample(row(i), "COM2");
    }
    broker.start();
    ASSERT_TRUE(watcher.waitFor("lab/b1/sample", 50, 20s));
    const Publisher::Summary summary = publisher->finish();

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

TEST_F(PublisherToBroker, NumbersTheWindowsSamplesAcrossSweepsAndSendsItsEvents) {
    Subscriber watcher(broker.port(), "lab/b1/#");
    ASSERT_TRUE(watcher.waitSubscribed());

    ASSERT_NO_FATAL_FAILURE(startPublisher());
    const auto listener = windowListener(publisher.get());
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
    publisher->finish();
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
TEST_F(PublisherToBroker, AMessageHeldBackByTheBatchingGoesWithoutWaitingForTheNext) {
    Subscriber watcher(broker.port(), "lab/b1/#");
    ASSERT_TRUE(watcher.waitSubscribed());
    ASSERT_NO_FATAL_FAILURE(startPublisher());
    ASSERT_TRUE(watcher.waitFor("lab/b1/status", 1, 10s));

    // A sample goes at once and is acknowledged at once; what follows within the gap finds
    // nothing on its way whose acknowledgement would take it along.
    publisher->publishSample(row(0), "COM2");
    ASSERT_TRUE(watcher.waitFor("lab/b1/sample", 1, 10s));
    publisher->publishEvent(row(1).time, MeasurementEvent::PortBack);
    publisher->publishSample(row(1), "COM2");
    // Well within the minute the next sample is away, on a machine however busy.
    EXPECT_TRUE(watcher.waitFor("lab/b1/event", 1, 10s));
    EXPECT_TRUE(watcher.waitFor("lab/b1/sample", 2, 10s));
    publisher->finish();
}

// A goodbye that is not acknowledged in time (a slow link, a backlog) ends without a clean
// disconnection, so that the broker's last will says "offline": a bench that is off never
// stays "online".
TEST_F(PublisherToBroker, AnEndWithSamplesInFlightLeavesTheStatusOffline) {
    ASSERT_NO_FATAL_FAILURE(startPublisher());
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

// Samples on their way when the broker went (written to it, never acknowledged: it was
// stopped, then killed) hold back none of those made after the reconnection.
TEST_F(PublisherToBroker, SamplesAfterAReconnectionGoOutThoughOthersWereInFlight) {
    ASSERT_NO_FATAL_FAILURE(startPublisher());
    {
        const auto watcher = watchSamples();
        publisher->publishSample(row(0), "COM2");
        ASSERT_TRUE(watcher->waitFor("lab/b1/sample", 1, 10s));
    }
    broker.pause();
    for (std::uint64_t i = 1; i <= 20; ++i) {
        publisher->publishSample(row(i), "COM2");
    }
    // Several batching gaps: they have left for the paused broker, which never answers.
    std::this_thread::sleep_for(10 * Publisher::kBatchGap);
    broker.kill();
    broker.start();
    const auto watcher = watchSamples();
    const std::uint64_t next = publishUntilOneArrives(100, *watcher, 30s);
    ASSERT_FALSE(watcher->payloads("lab/b1/sample").empty()) << "nothing after the reconnection";
    for (std::uint64_t i = next; i < next + 20; ++i) {
        publisher->publishSample(row(i), "COM2");
    }
    ASSERT_TRUE(eventually(
        [&] {
            const auto seen = field(watcher->payloads("lab/b1/sample"), "sample");
            return std::find(seen.begin(), seen.end(), std::to_string(next + 19)) != seen.end();
        },
        20s));
    publisher->finish();

    // Every sample made after the restart, in order; those in flight may come again.
    std::vector<std::string> afterTheRestart;
    for (const std::string& sample :
         withoutRepeats(field(watcher->payloads("lab/b1/sample"), "sample"))) {
        if (std::stoull(sample) >= 100) {
            afterTheRestart.push_back(sample);
        }
    }
    std::vector<std::string> expected;
    for (std::uint64_t i = 100; i < next + 20; ++i) {
        expected.push_back(std::to_string(i));
    }
    EXPECT_EQ(afterTheRestart, expected);
}

// A connection after a long outage begins the pauses between tries anew: the next break is
// tried again after 1 s, not after the pause the outage had reached.
TEST_F(PublisherToBroker, AfterAConnectionTheNextBreakIsTriedAgainAfterOneSecond) {
    ASSERT_NO_FATAL_FAILURE(startPublisher());
    std::uint64_t next = 0;
    {
        const auto watcher = watchSamples();
        next = publishUntilOneArrives(next, *watcher, 10s);
        ASSERT_FALSE(watcher->payloads("lab/b1/sample").empty());
    }
    // Away for the tries after 1 and 4 s; the next comes 9 s later.
    broker.stop();
    std::this_thread::sleep_for(6s);
    broker.start();
    {
        const auto watcher = watchSamples();
        next = publishUntilOneArrives(next, *watcher, 30s);
        ASSERT_FALSE(watcher->payloads("lab/b1/sample").empty());
    }
    broker.stop();
    broker.start();
    const auto back = std::chrono::steady_clock::now();
    const auto watcher = watchSamples();
    publishUntilOneArrives(next, *watcher, 30s);
    ASSERT_FALSE(watcher->payloads("lab/b1/sample").empty());
    // About 1 s; the pause the outage had reached would be 16 s.
    EXPECT_LT(std::chrono::steady_clock::now() - back, 10s);
    publisher->finish();
}

}  // namespace
