#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "measurementevent.h"
#include "sweeprecord.h"

// A message of a bench's feed (<prefix>/sample, /event, /status) read back into plain
// facts. Whatever does not hold what the feed sends is a fault, never a guess.

// Larger messages are dropped unread: no message of the feed comes near this.
inline constexpr std::size_t kLargestFeedMessage = 64 * 1024;
// The last column of a sweep: a sweep has columns 0 to 600.
inline constexpr std::uint16_t kLastFeedColumn = 600;

enum class FeedTopic { Sample, Event, Status, Other };

// The topic's last level: "lab/bench3/sample" is a sample.
FeedTopic feedTopic(std::string_view topic);
// The topic without its last level: "lab/bench3/sample" is "lab/bench3".
std::string_view feedPrefix(std::string_view topic);

struct FeedSample {
    std::string run;
    std::string port;
    SampleRow row;  // row.sample is the bench's own number of the sample
    // The window's feed: the sweep since the bench's program started and the column in it.
    // A log's feed has neither.
    std::optional<std::uint64_t> sweep;
    std::optional<std::uint16_t> column;
};

struct FeedEvent {
    std::string run;
    LocalTime time;
    MeasurementEvent event = MeasurementEvent::NoReply;
};

struct FeedStatus {
    std::string run;
    bool online = false;
};

enum class FeedFault {
    None,
    TooLarge,      // over kLargestFeedMessage: not read at all
    NotJson,       // not one JSON object
    MissingField,  // a field the feed always sends is missing or of another type
    OutOfRange,    // a value the feed cannot send: a level of 2, a month of 13, an event unknown
    BadColumn,     // a column outside 0-600
    OtherTopic,    // a topic the feed does not have
};

// "not JSON", "a field is missing", ...: for the line said once per topic and fault.
const char* feedFaultText(FeedFault fault);

struct FeedMessage {
    FeedFault fault = FeedFault::None;
    std::variant<std::monostate, FeedSample, FeedEvent, FeedStatus> fact;
};

FeedMessage decodeFeedMessage(std::string_view topic, std::string_view payload);
// The same into `message`: a sample read over the sample it held keeps its texts' storage,
// so that reading a watcher's usual message allocates nothing (the subscriber's copy of
// the message before it is not counted here).
void decodeFeedMessage(std::string_view topic, std::string_view payload, FeedMessage& message);

// "2026-12-16T09:15:26.123+09:00", as the feed writes times; nullopt for anything else.
std::optional<LocalTime> parseFeedTime(std::string_view text);
