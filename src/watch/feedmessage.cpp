/*
 * Turns a feed message into a sample, an event or a status, or into the fault that made it
 * unusable. The topic's last part picks the kind, FlatJson parses the whole payload and keeps the
 * fields with known names, and Fields hands them out with checks of type and range. Texts stay
 * views into the payload or the reader's copies until they are assigned to the message, so both
 * must last until then. Fields remembers the first fault, which lets a decoder ask for all its
 * fields and check once.
 */
#include "feedmessage.h"

#include <array>
#include <charconv>
#include <forward_list>
#include <limits>

namespace {

// A value of the flat objects the feed sends: text, or a number as written. The text is a
// view into the message, or into the reader's own copy where the message escaped it.
struct JsonValue {
    enum class Kind { Text, Number, Other } kind = Kind::Other;
    std::string_view text;
};

// The names the feed's messages are read by; a field of any other name is read and passed
// over.
enum class Name : std::uint8_t {
    Run,
    Port,
    Sample,
    Time,
    Ch1,
    Ch2,
    HH,
    HL,
    LH,
    LL,
    Sweep,
    Column,
    Event,
    Status,
    // Must stay last: its value is the number of real names, which sizes kNameTexts and the
    // reader's fields.
    Other,
};
constexpr std::size_t kNames = static_cast<std::size_t>(Name::Other);

// Indexed by Name, so the order must be the enum's. The check at compile time compares lengths
// only and would not notice two names of one length exchanged.
constexpr std::array<std::string_view, kNames> kNameTexts{
    "run", "port", "sample", "time",  "ch1",    "ch2",   "HH",
    "HL",  "LH",   "LL",     "sweep", "column", "event", "status"};
// The names of each length from 2 to 6, so that a field's name is compared with four at
// most, once, instead of each name asked for being looked for among all the fields.
constexpr std::size_t kShortestName = 2;
// Row k holds the names of k + 2 letters, filled up with Other. nameOf() stops at the first Other,
// so a real name placed after one would not be found.
constexpr std::array<std::array<Name, 4>, 5> kNamesByLength{{
    {Name::HH, Name::HL, Name::LH, Name::LL},
    {Name::Run, Name::Ch1, Name::Ch2, Name::Other},
    {Name::Port, Name::Time, Name::Other, Name::Other},
    {Name::Sweep, Name::Event, Name::Other, Name::Other},
    {Name::Sample, Name::Column, Name::Status, Name::Other},
}};

// Each name in the row of its length, and every name there once.
constexpr bool namesByLengthAgree() {
    std::size_t placed = 0;
    for (std::size_t row = 0; row < kNamesByLength.size(); ++row) {
        for (const Name name : kNamesByLength[row]) {
            if (name == Name::Other) {
                continue;
            }
            if (kNameTexts[static_cast<std::size_t>(name)].size() != row + kShortestName) {
                return false;
            }
            ++placed;
        }
    }
    // There are 14 names; leaving one out of the table makes this 13, and the build stops.
    return placed == kNames;
}
static_assert(namesByLengthAgree(), "kNamesByLength must hold each of kNameTexts by its length");

// "time" has 4 letters, so it is looked for in row 2, beside "port" only. The length test comes
// first because it keeps the row index in range and front() away from an empty name.
Name nameOf(std::string_view name) {
    if (name.size() < kShortestName || name.size() >= kShortestName + kNamesByLength.size()) {
        return Name::Other;
    }
    for (const Name known : kNamesByLength[name.size() - kShortestName]) {
        if (known == Name::Other) {
            break;
        }
        // The length is the same: the first letter tells most apart without a call.
        const std::string_view text = kNameTexts[static_cast<std::size_t>(known)];
        if (text.front() == name.front() && text == name) {
            return known;
        }
    }
    return Name::Other;
}

// Reads one JSON object whose values are text, numbers, true, false or null: the feed sends
// nothing deeper, so an object or array inside is not one of its messages. The fields read
// stay in the reader, without a copy or an allocation for a message of the feed's own; a
// watcher reads hundreds a second.
class FlatJson {
  public:
    // The text is not copied: it must outlive the reader and the fields found in it.
    explicit FlatJson(std::string_view text) : m_text(text) {}
    // A copy's fields could still point into the first reader's list of unescaped texts.
    FlatJson(const FlatJson&) = delete;
    FlatJson& operator=(const FlatJson&) = delete;

    // The whole text must be one object, with nothing but white space around it. A comma must be
    // followed by another field, so {"ch1":1,} is refused. Fields read before a fault stay stored,
    // so find() is of use only after true.
    bool object() {
        skipSpace();
        if (!take('{')) {
            return false;
        }
        skipSpace();
        if (!take('}')) {
            do {
                std::string_view name;
                JsonValue field;
                skipSpace();
                if (!text(name)) {
                    return false;
                }
                skipSpace();
                if (!take(':')) {
                    return false;
                }
                skipSpace();
                if (!value(field)) {
                    return false;
                }
                add(name, field);
                skipSpace();
            } while (take(','));
            if (!take('}')) {
                return false;
            }
        }
        skipSpace();
        return m_at == m_text.size();
    }

    // The first field of that name, as a reader of JSON takes it; null when there is none.
    const JsonValue* find(Name name) const {
        const auto& field = m_fields[static_cast<std::size_t>(name)];
        return field ? &*field : nullptr;
    }

  private:
    void add(std::string_view name, const JsonValue& value) {
        const Name known = nameOf(name);
        if (known == Name::Other) {
            return;
        }
        auto& field = m_fields[static_cast<std::size_t>(known)];
        // {"ch1":1,"ch1":2} reads as 1.
        if (!field) {
            field = value;
        }
    }
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool takeWord(std::string_view word) {
        // substr() cuts at the end of the text, so a rest that is too short just compares unequal.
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
    // Takes codes up to 0xFFFF, the most that four hex digits give. 0xE9 becomes the bytes C3 A9,
    // and 0x20AC becomes E2 82 AC.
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
    bool text(std::string_view& out) {
        if (!take('"')) {
            return false;
        }
        // The feed's own texts have no escapes: they are read in place.
        const std::size_t start = m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                out = m_text.substr(start, m_at - start);
                ++m_at;
                return true;
            }
            if (c == '\\') {
                // m_at still stands on the backslash, which escapedText() reads again; `start`
                // lets it copy what came before.
                return escapedText(start, out);
            }
            // JSON allows no bare control characters in a text. Without the cast, bytes of UTF-8
            // above 0x7F would be negative where char is signed and would be refused too.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            ++m_at;
        }
        return false;
    }
    // The rest of a text from its first escape at m_at, read into a copy of the reader's own.
    bool escapedText(std::size_t start, std::string_view& out) {
        std::string& copy = m_unescaped.emplace_front(m_text.substr(start, m_at - start));
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                // The view is taken only when the copy has stopped growing, as growth may move its
                // characters.
                out = copy;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                copy += c;
                continue;
            }
            if (m_at >= m_text.size()) {
                return false;
            }
            const char escaped = m_text[m_at++];
            // The two are matched by position: the letter n is at index 5 here, and so is the line
            // feed in kTo.
            static constexpr std::string_view kFrom = "\"\\/bfnrt";
            static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
            if (const std::size_t k = kFrom.find(escaped); k != std::string_view::npos) {
                copy += kTo[k];
                continue;
            }
            std::uint32_t code = 0;
            const std::string_view hex = m_text.substr(m_at, 4);
            if (escaped != 'u' || hex.size() != 4 ||
                std::from_chars(hex.data(), hex.data() + 4, code, 16).ptr != hex.data() + 4) {
                return false;
            }
            m_at += 4;
            appendUtf8(copy, code);
        }
        return false;
    }
    // Gathers the characters a number may have and then judges whether they form one. The view
    // keeps the number as written; Fields::whole() converts it later.
    bool number(std::string_view& out) {
        const std::size_t start = m_at;
        take('-');
        const std::size_t digits = m_at;
        // False after a minus sign, which sends the number to the full check below.
        bool onlyDigits = m_at == start;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c >= '0' && c <= '9') {
                ++m_at;
            } else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
                onlyDigits = false;
                ++m_at;
            } else {
                break;
            }
        }
        // A lone minus ends here, and so does a value that begins with any other character, such
        // as the { or [ of a nested object or array.
        if (m_at == digits) {
            return false;
        }
        out = m_text.substr(start, m_at - start);
        // A whole number without a leading zero, the common case, needs no more checking.
        if (onlyDigits && (out.size() == 1 || out.front() != '0')) {
            return true;
        }
        // The value is dropped; only whether from_chars() uses up the whole text matters. 1.5 and
        // -3 pass, 1.2.3 stops after 1.2 and is refused, and so is 1e999, which no double can
        // hold.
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
    // One place for each real name, by its number in the enum; empty when the message lacked it.
    std::array<std::optional<JsonValue>, kNames> m_fields{};
    // Texts that were escaped, unescaped; a list, so that the views into them stay valid.
    std::forward_list<std::string> m_unescaped;
};

// Reading the fields out of an object: the first fault found stays.
class Fields {
  public:
    explicit Fields(const FlatJson& json) : m_json(json) {}

    FeedFault fault() const { return m_fault; }
    // A field whose value is null counts as there: "sweep":null ends in MissingField, not in a
    // sample without a sweep.
    bool has(Name name) const { return m_json.find(name) != nullptr; }

    // An empty result may be a fault or a text that really is empty, so callers must ask fault().
    std::string_view text(Name name) {
        const JsonValue* value = m_json.find(name);
        if (value == nullptr || value->kind != JsonValue::Kind::Text) {
            fail(FeedFault::MissingField);
            return {};
        }
        return value->text;
    }
    // A whole number from 0 to `most`.
    std::uint64_t whole(Name name, std::uint64_t most, FeedFault beyond = FeedFault::OutOfRange) {
        const JsonValue* value = m_json.find(name);
        if (value == nullptr || value->kind != JsonValue::Kind::Number) {
            fail(FeedFault::MissingField);
            return 0;
        }
        std::uint64_t number = 0;
        const std::string_view t = value->text;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
        // A number with more digits than 64 bits hold counts as being over `most` and gets the
        // same fault.
        if (ec == std::errc::result_out_of_range && !t.empty() && t.front() != '-') {
            fail(beyond);
            return 0;
        }
        // -1, 1.5 and 1e3 all end here: the first does not parse as unsigned, the others leave
        // characters unread. They are OutOfRange whatever `beyond` is, so a column of -1 is not a
        // BadColumn.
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
        const std::string_view t = text(Name::Time);
        // Any earlier fault stops here, not just one of this field. Nothing is lost by that, as
        // the first fault is the one that stays.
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
    // A run is named by a time in the feed's format: it is checked as one but handed on as text.
    std::string_view run() {
        const std::string_view value = text(Name::Run);
        if (m_fault == FeedFault::None && !parseFeedTime(value)) {
            fail(FeedFault::OutOfRange);
        }
        return value;
    }

  private:
    void fail(FeedFault fault) {
        if (m_fault == FeedFault::None) {
            m_fault = fault;
        }
    }

    const FlatJson& m_json;
    FeedFault m_fault = FeedFault::None;
};

constexpr std::array<Name, 4> kLevelNames{Name::HH, Name::HL, Name::LH, Name::LL};
constexpr std::size_t kLongestPort = 7;  // as the feed's own ports: "COM1".."COM7"
constexpr std::uint16_t kLargestValue = std::numeric_limits<std::uint16_t>::max();
// event() knows only the events listed here, so one that is missing from the list is refused as
// out of range.
constexpr std::array<MeasurementEvent, 4> kEvents{
    MeasurementEvent::NoReply, MeasurementEvent::NoSyncByte, MeasurementEvent::PortGone,
    MeasurementEvent::PortBack};

// Clearing the fact keeps a refused message from showing the one decoded before it. The strings of
// a held sample go with it.
void refuse(FeedFault fault, FeedMessage& message) {
    message.fault = fault;
    message.fact = std::monostate{};
}

// The sample goes into the one `message` held, if it held one: its texts keep their storage.
void sample(Fields& fields, FeedMessage& message) {
    // All fields are read before `message` is touched. When several are bad, the order of these
    // calls decides which fault is told.
    const std::string_view run = fields.run();
    const std::string_view port = fields.text(Name::Port);
    SampleRow row;
    row.sample = fields.whole(Name::Sample, std::numeric_limits<std::uint64_t>::max());
    row.time = fields.time();
    row.ch1 = static_cast<std::uint16_t>(fields.whole(Name::Ch1, kLargestValue));
    row.ch2 = static_cast<std::uint16_t>(fields.whole(Name::Ch2, kLargestValue));
    for (std::size_t k = 0; k < kLevelNames.size(); ++k) {
        if (fields.whole(kLevelNames[k], 1) != 0) {
            // HH is the highest of the four bits and LL the lowest: HH and LH at 1 with the others
            // at 0 give 0b1010.
            row.levels = static_cast<std::uint8_t>(row.levels | (0b1000 >> k));
        }
    }
    std::optional<std::uint64_t> sweep;
    std::optional<std::uint16_t> column;
    // The window's feed has both or neither.
    if (fields.has(Name::Sweep) || fields.has(Name::Column)) {
        // When only one of the two is there, whole() finds the other missing, and the message is
        // refused.
        sweep = fields.whole(Name::Sweep, std::numeric_limits<std::uint64_t>::max());
        column = static_cast<std::uint16_t>(
            fields.whole(Name::Column, kLastFeedColumn, FeedFault::BadColumn));
    }
    // Looked at only when no other fault was found, so a fault in a field is told before a port
    // name that is too long.
    if (fields.fault() == FeedFault::None && port.size() > kLongestPort) {
        refuse(FeedFault::OutOfRange, message);
        return;
    }
    if (fields.fault() != FeedFault::None) {
        refuse(fields.fault(), message);
        return;
    }
    auto* out = std::get_if<FeedSample>(&message.fact);
    if (out == nullptr) {
        out = &message.fact.emplace<FeedSample>();
    }
    message.fault = FeedFault::None;
    // The views end with the payload and the reader, so the texts are copied here, into strings
    // that may already have the room.
    out->run.assign(run);
    out->port.assign(port);
    out->row = row;
    // Assigned even when empty, or the sweep and column of the sample held before would remain.
    out->sweep = sweep;
    out->column = column;
}

// The event is built aside and moved into `message` only when its name is known. An unknown name
// is a value out of range, not a missing field.
void event(Fields& fields, FeedMessage& message) {
    FeedEvent out;
    out.run = fields.run();
    out.time = fields.time();
    const std::string_view name = fields.text(Name::Event);
    if (fields.fault() != FeedFault::None) {
        refuse(fields.fault(), message);
        return;
    }
    for (const MeasurementEvent e : kEvents) {
        if (name == eventName(e)) {
            out.event = e;
            message.fault = FeedFault::None;
            message.fact = std::move(out);
            return;
        }
    }
    refuse(FeedFault::OutOfRange, message);
}

void status(Fields& fields, FeedMessage& message) {
    FeedStatus out;
    out.run = fields.run();
    const std::string_view said = fields.text(Name::Status);
    if (fields.fault() != FeedFault::None) {
        refuse(fields.fault(), message);
        return;
    }
    // Must come before the comparison below, which would take any other word for offline. Capitals
    // count: "Online" is refused.
    if (said != "online" && said != "offline") {
        refuse(FeedFault::OutOfRange, message);
        return;
    }
    out.online = said == "online";
    message.fault = FeedFault::None;
    message.fact = std::move(out);
}

// The two digits at text[at], which the caller has seen to be digits.
int twoDigits(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

// Only the part after the last slash counts: "lab/bench/event" and a bare "event" are both events,
// while "event/" ends in an empty part and is Other.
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

// "lab/bench/event" gives "lab/bench", and a topic without a slash gives an empty text. The result
// is a view into `topic`.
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

// The shape is checked first, character by character, so that the digits can then be read at fixed
// places without further tests; the ranges come last.
std::optional<LocalTime> parseFeedTime(std::string_view text) {
    // 2026-12-16T09:15:26.123+09:00
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
    if (text.size() != kShape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char want = kShape[i];
        const char c = text[i];
        // In kShape a d stands for any digit and the + for either sign; every other character
        // stands for itself.
        const bool fits = want == 'd' ? (c >= '0' && c <= '9')
                                      : (want == '+' ? (c == '+' || c == '-') : c == want);
        if (!fits) {
            return std::nullopt;
        }
    }
    LocalTime t;
    t.year = twoDigits(text, 0) * 100 + twoDigits(text, 2);
    t.month = twoDigits(text, 5);
    t.day = twoDigits(text, 8);
    t.hour = twoDigits(text, 11);
    t.minute = twoDigits(text, 14);
    t.second = twoDigits(text, 17);
    t.millisecond = twoDigits(text, 20) * 10 + (text[22] - '0');
    const int offsetHours = twoDigits(text, 24);
    const int offsetMinutes = twoDigits(text, 27);
    constexpr int kLongestOffsetHours = 14;
    // A second of 60 passes, as a leap second is written that way.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 60 || offsetHours > kLongestOffsetHours || offsetMinutes > 59) {
        return std::nullopt;
    }
    // The sign covers hours and minutes together: +09:00 gives 32400 and -03:30 gives -12600.
    t.utcOffsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (text[23] == '-' ? -1 : 1);
    return t;
}

// For a single message. A caller that decodes many can keep one FeedMessage and use the other
// form, which reuses the storage of a sample it holds.
FeedMessage decodeFeedMessage(std::string_view topic, std::string_view payload) {
    FeedMessage message;
    decodeFeedMessage(topic, payload, message);
    return message;
}

// Size and topic are judged first, so a message that is too large or of another topic is never
// parsed. Afterwards `message` has either a fact and the fault None, or a fault and no fact.
void decodeFeedMessage(std::string_view topic, std::string_view payload, FeedMessage& message) {
    if (payload.size() > kLargestFeedMessage) {
        refuse(FeedFault::TooLarge, message);
        return;
    }
    const FeedTopic kind = feedTopic(topic);
    if (kind == FeedTopic::Other) {
        refuse(FeedFault::OtherTopic, message);
        return;
    }
    FlatJson json(payload);
    if (!json.object()) {
        refuse(FeedFault::NotJson, message);
        return;
    }
    Fields fields(json);
    switch (kind) {
        case FeedTopic::Sample:
            sample(fields, message);
            return;
        case FeedTopic::Event:
            event(fields, message);
            return;
        // Other was refused above, so only Status comes here.
        default:
            status(fields, message);
            return;
    }
}
