#include "feedmessage.h"

#include <array>
#include <charconv>
#include <limits>
#include <vector>

namespace {

// A value of the flat objects the feed sends: text, or a number as written.
struct JsonValue {
    enum class Kind { Text, Number, Other } kind = Kind::Other;
    std::string text;
};

struct JsonField {
    std::string name;
    JsonValue value;
};

constexpr std::size_t kUsualFields = 16;  // a sample of the window has 14

// Reads one JSON object whose values are text, numbers, true, false or null: the feed sends
// nothing deeper, so an object or array inside is not one of its messages.
class FlatJson {
  public:
    explicit FlatJson(std::string_view text) : m_text(text) {}

    std::optional<std::vector<JsonField>> object() {
        std::vector<JsonField> fields;
        fields.reserve(kUsualFields);
        skipSpace();
        if (!take('{')) {
            return std::nullopt;
        }
        skipSpace();
        if (!take('}')) {
            do {
                JsonField field;
                skipSpace();
                if (!text(field.name)) {
                    return std::nullopt;
                }
                skipSpace();
                if (!take(':')) {
                    return std::nullopt;
                }
                skipSpace();
                if (!value(field.value)) {
                    return std::nullopt;
                }
                fields.push_back(std::move(field));
                skipSpace();
            } while (take(','));
            if (!take('}')) {
                return std::nullopt;
            }
        }
        skipSpace();
        if (m_at != m_text.size()) {
            return std::nullopt;
        }
        return fields;
    }

  private:
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool takeWord(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) {
            return false;
        }
        m_at += word.size();
        return true;
    }
    void skipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }
    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool text(std::string& out) {
        if (!take('"')) {
            return false;
        }
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) {
                return false;
            }
            const char escaped = m_text[m_at++];
            static constexpr std::string_view kFrom = "\"\\/bfnrt";
            static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
            if (const std::size_t k = kFrom.find(escaped); k != std::string_view::npos) {
                out += kTo[k];
                continue;
            }
            std::uint32_t code = 0;
            const std::string_view hex = m_text.substr(m_at, 4);
            if (escaped != 'u' || hex.size() != 4 ||
                std::from_chars(hex.data(), hex.data() + 4, code, 16).ptr != hex.data() + 4) {
                return false;
            }
            m_at += 4;
            appendUtf8(out, code);
        }
        return false;
    }
    bool number(std::string& out) {
        const std::size_t start = m_at;
        take('-');
        const std::size_t digits = m_at;
        while (m_at < m_text.size() &&
               ((m_text[m_at] >= '0' && m_text[m_at] <= '9') || m_text[m_at] == '.' ||
                m_text[m_at] == 'e' || m_text[m_at] == 'E' || m_text[m_at] == '+' ||
                m_text[m_at] == '-')) {
            ++m_at;
        }
        if (m_at == digits) {
            return false;
        }
        out = std::string(m_text.substr(start, m_at - start));
        // A whole number without a leading zero, the common case, needs no more checking.
        if (out.find_first_not_of("0123456789") == std::string::npos &&
            (out.size() == 1 || out.front() != '0')) {
            return true;
        }
        double ignored = 0;
        const auto [end, ec] = std::from_chars(out.data(), out.data() + out.size(), ignored);
        return ec == std::errc() && end == out.data() + out.size();
    }
    bool value(JsonValue& out) {
        if (m_at >= m_text.size()) {
            return false;
        }
        if (m_text[m_at] == '"') {
            out.kind = JsonValue::Kind::Text;
            return text(out.text);
        }
        if (takeWord("true") || takeWord("false") || takeWord("null")) {
            out.kind = JsonValue::Kind::Other;
            return true;
        }
        out.kind = JsonValue::Kind::Number;
        return number(out.text);
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// Reading the fields out of an object: the first fault found stays.
class Fields {
  public:
    explicit Fields(std::vector<JsonField> fields) : m_fields(std::move(fields)) {}

    FeedFault fault() const { return m_fault; }
    bool has(std::string_view name) const { return find(name) != nullptr; }

    std::string text(std::string_view name) {
        const JsonValue* value = find(name);
        if (value == nullptr || value->kind != JsonValue::Kind::Text) {
            fail(FeedFault::MissingField);
            return {};
        }
        return value->text;
    }
    // A whole number from 0 to `most`.
    std::uint64_t whole(std::string_view name, std::uint64_t most,
                        FeedFault beyond = FeedFault::OutOfRange) {
        const JsonValue* value = find(name);
        if (value == nullptr || value->kind != JsonValue::Kind::Number) {
            fail(FeedFault::MissingField);
            return 0;
        }
        std::uint64_t number = 0;
        const std::string& t = value->text;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
        if (ec == std::errc::result_out_of_range && !t.empty() && t.front() != '-') {
            fail(beyond);
            return 0;
        }
        if (ec != std::errc() || end != t.data() + t.size()) {
            fail(FeedFault::OutOfRange);
            return 0;
        }
        if (number > most) {
            fail(beyond);
            return 0;
        }
        return number;
    }
    LocalTime time() {
        const std::string t = text("time");
        if (m_fault != FeedFault::None) {
            return {};
        }
        const std::optional<LocalTime> parsed = parseFeedTime(t);
        if (!parsed) {
            fail(FeedFault::OutOfRange);
            return {};
        }
        return *parsed;
    }
    std::string run() {
        std::string value = text("run");
        if (m_fault == FeedFault::None && !parseFeedTime(value)) {
            fail(FeedFault::OutOfRange);
        }
        return value;
    }

  private:
    const JsonValue* find(std::string_view name) const {
        for (const JsonField& field : m_fields) {
            if (field.name == name) {
                return &field.value;
            }
        }
        return nullptr;
    }
    void fail(FeedFault fault) {
        if (m_fault == FeedFault::None) {
            m_fault = fault;
        }
    }

    std::vector<JsonField> m_fields;
    FeedFault m_fault = FeedFault::None;
};

constexpr std::array<std::string_view, 4> kLevelNames{"HH", "HL", "LH", "LL"};
constexpr std::size_t kLongestPort = 7;  // as the feed's own ports: "COM1".."COM7"
constexpr std::uint16_t kLargestValue = std::numeric_limits<std::uint16_t>::max();
constexpr std::array<MeasurementEvent, 4> kEvents{
    MeasurementEvent::NoReply, MeasurementEvent::NoSyncByte, MeasurementEvent::PortGone,
    MeasurementEvent::PortBack};

FeedMessage sample(Fields& fields) {
    FeedSample out;
    out.run = fields.run();
    out.port = fields.text("port");
    out.row.sample = fields.whole("sample", std::numeric_limits<std::uint64_t>::max());
    out.row.time = fields.time();
    out.row.ch1 = static_cast<std::uint16_t>(fields.whole("ch1", kLargestValue));
    out.row.ch2 = static_cast<std::uint16_t>(fields.whole("ch2", kLargestValue));
    for (std::size_t k = 0; k < kLevelNames.size(); ++k) {
        if (fields.whole(kLevelNames[k], 1) != 0) {
            out.row.levels = static_cast<std::uint8_t>(out.row.levels | (0b1000 >> k));
        }
    }
    // The window's feed has both or neither.
    if (fields.has("sweep") || fields.has("column")) {
        out.sweep = fields.whole("sweep", std::numeric_limits<std::uint64_t>::max());
        out.column = static_cast<std::uint16_t>(
            fields.whole("column", kLastFeedColumn, FeedFault::BadColumn));
    }
    if (fields.fault() == FeedFault::None && out.port.size() > kLongestPort) {
        return {FeedFault::OutOfRange, {}};
    }
    if (fields.fault() != FeedFault::None) {
        return {fields.fault(), {}};
    }
    return {FeedFault::None, std::move(out)};
}

FeedMessage event(Fields& fields) {
    FeedEvent out;
    out.run = fields.run();
    out.time = fields.time();
    const std::string name = fields.text("event");
    if (fields.fault() != FeedFault::None) {
        return {fields.fault(), {}};
    }
    for (const MeasurementEvent e : kEvents) {
        if (name == eventName(e)) {
            out.event = e;
            return {FeedFault::None, std::move(out)};
        }
    }
    return {FeedFault::OutOfRange, {}};
}

FeedMessage status(Fields& fields) {
    FeedStatus out;
    out.run = fields.run();
    const std::string said = fields.text("status");
    if (fields.fault() != FeedFault::None) {
        return {fields.fault(), {}};
    }
    if (said != "online" && said != "offline") {
        return {FeedFault::OutOfRange, {}};
    }
    out.online = said == "online";
    return {FeedFault::None, std::move(out)};
}

// Digits at text[at..at+count), or nullopt.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    const char* begin = text.data() + at;
    const auto [end, ec] = std::from_chars(begin, begin + count, value);
    if (ec != std::errc() || end != begin + count || *begin == '-' || *begin == '+') {
        return std::nullopt;
    }
    return value;
}

}  // namespace

FeedTopic feedTopic(std::string_view topic) {
    const std::size_t slash = topic.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? topic : topic.substr(slash + 1);
    if (last == "sample") {
        return FeedTopic::Sample;
    }
    if (last == "event") {
        return FeedTopic::Event;
    }
    if (last == "status") {
        return FeedTopic::Status;
    }
    return FeedTopic::Other;
}

std::string_view feedPrefix(std::string_view topic) {
    const std::size_t slash = topic.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : topic.substr(0, slash);
}

const char* feedFaultText(FeedFault fault) {
    switch (fault) {
        case FeedFault::None:
            return "";
        case FeedFault::TooLarge:
            return "a message larger than 64 KiB, dropped unread";
        case FeedFault::NotJson:
            return "not a JSON object";
        case FeedFault::MissingField:
            return "a field is missing or not of its type";
        case FeedFault::OutOfRange:
            return "a value out of range";
        case FeedFault::BadColumn:
            return "a column outside 0-600";
        case FeedFault::OtherTopic:
            return "not a topic of a bench's feed";
    }
    return "";
}

std::optional<LocalTime> parseFeedTime(std::string_view text) {
    // 2026-12-16T09:15:26.123+09:00
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
    if (text.size() != kShape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char want = kShape[i];
        const char c = text[i];
        const bool fits = want == 'd' ? (c >= '0' && c <= '9')
                                      : (want == '+' ? (c == '+' || c == '-') : c == want);
        if (!fits) {
            return std::nullopt;
        }
    }
    LocalTime t;
    t.year = *digits(text, 0, 4);
    t.month = *digits(text, 5, 2);
    t.day = *digits(text, 8, 2);
    t.hour = *digits(text, 11, 2);
    t.minute = *digits(text, 14, 2);
    t.second = *digits(text, 17, 2);
    t.millisecond = *digits(text, 20, 3);
    const int offsetHours = *digits(text, 24, 2);
    const int offsetMinutes = *digits(text, 27, 2);
    constexpr int kLongestOffsetHours = 14;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 60 || offsetHours > kLongestOffsetHours || offsetMinutes > 59) {
        return std::nullopt;
    }
    t.utcOffsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (text[23] == '-' ? -1 : 1);
    return t;
}

FeedMessage decodeFeedMessage(std::string_view topic, std::string_view payload) {
    if (payload.size() > kLargestFeedMessage) {
        return {FeedFault::TooLarge, {}};
    }
    const FeedTopic kind = feedTopic(topic);
    if (kind == FeedTopic::Other) {
        return {FeedFault::OtherTopic, {}};
    }
    std::optional<std::vector<JsonField>> object = FlatJson(payload).object();
    if (!object) {
        return {FeedFault::NotJson, {}};
    }
    Fields fields(std::move(*object));
    switch (kind) {
        case FeedTopic::Sample:
            return sample(fields);
        case FeedTopic::Event:
            return event(fields);
        default:
            return status(fields);
    }
}
