/*
 * Checks how the log mode reads its command line, how a date pattern turns into a file name and
 * back into a day, and how the text of an earlier log decides whether a run may continue it. The
 * larger groups are tables: each row goes through one call and its result is compared with the
 * values in the row, so a new case is a new row. Everything works on strings handed in directly.
 * ExtraOption plays the part of options added by the program, and a new one is made for each parse
 * it records, so its value and its count tell what that one parse did.
 */
#include "logoptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "datepattern.h"
#include "logfile.h"

namespace {

// One command line and its outcome. A refusal needs only the first three fields, because the test
// looks at the rest only when the error is empty; their defaults keep those rows short.
struct OptionsCase {
    const char* label;
    std::vector<std::string> args;
    const char* error;  // empty: accepted
    std::string port = {};
    std::optional<std::uint16_t> interval = {};
    std::string out = {};
    // An empty optional means the option was not given, which is different from any number: a log
    // without an interval runs at the stored one.
    std::optional<std::uint64_t> samples = {};
};

// GoogleTest finds this by its name and argument type when it prints a parameter, so it has to
// stay in the namespace of the struct. Without it a failure would show the raw bytes of the case.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.label; }

class LogArguments : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(LogArguments, AreReadOrRefusedWithAReason) {
    const OptionsCase& c = GetParam();
    const LogCommand command = parseLogOptions(c.args);
    EXPECT_FALSE(command.help);
    if (std::string(c.error).empty()) {
        // An ASSERT, because the lines below dereference the options.
        ASSERT_TRUE(command.options) << command.error;
        EXPECT_EQ(command.options->port, c.port);
        EXPECT_EQ(command.options->interval, c.interval);
        EXPECT_EQ(command.options->out, c.out);
        EXPECT_EQ(command.options->samples, c.samples);
    } else {
        EXPECT_FALSE(command.options);
        // Part of the message is enough here: the row names the option or the word that the user
        // has to see.
        EXPECT_NE(command.error.find(c.error), std::string::npos) << command.error;
        // The log mode reports a refusal as a single line on standard error, so the reason itself
        // may not contain a line end.
        EXPECT_EQ(command.error.find('\n'), std::string::npos);
    }
}

// The bounds are tried from both sides: intervals 1 and 600 are accepted, 0 and 601 refused, and
// 18446744073709551615 is 2^64 - 1, the largest count a uint64_t holds. A number must fill its
// whole argument, so "5s" is refused and not read as 5. An accepted pattern is kept as it was
// typed: "100%%-%F.csv" comes back with both percent signs, since expanding it is left to
// expandDatePattern.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogArguments,
    ::testing::Values(
        OptionsCase{"PortAlone", {"COM1"}, "", "COM1", {}, "", {}},
        OptionsCase{
            "Everything",
            {"--samples", "18446744073709551615", "COM7", "--out", "a.csv", "--interval", "600"},
            "",
            "COM7",
            600,
            "a.csv",
            UINT64_MAX},
        OptionsCase{"ShortestInterval", {"COM2", "--interval", "1"}, "", "COM2", 1, "", {}},
        OptionsCase{"IntervalZero", {"COM2", "--interval", "0"}, "--interval"},
        OptionsCase{"IntervalPastAMinute", {"COM2", "--interval", "601"}, "--interval"},
        OptionsCase{"IntervalNotANumber", {"COM2", "--interval", "5s"}, "--interval"},
        OptionsCase{"NoSamples", {"COM2", "--samples", "0"}, "--samples"},
        OptionsCase{"NegativeSamples", {"COM2", "--samples", "-3"}, "--samples"},
        OptionsCase{"MissingValue", {"COM2", "--out"}, "--out needs"},
        OptionsCase{"EmptyFileName", {"COM2", "--out", ""}, "--out"},
        // A date pattern: the date's fields only, and only in the file's name.
        OptionsCase{"DatePattern",
                    {"COM2", "--out", "runs/bench-%Y-%m-%d.csv"},
                    "",
                    "COM2",
                    {},
                    "runs/bench-%Y-%m-%d.csv",
                    {}},
        OptionsCase{"PercentSignBeforeText",
                    {"COM2", "--out", "100%%-%F.csv"},
                    "",
                    "COM2",
                    {},
                    "100%%-%F.csv",
                    {}},
        OptionsCase{"PercentSignBeforeALetter",
                    {"COM2", "--out", "a%%Y-%F.csv"},
                    "",
                    "COM2",
                    {},
                    "a%%Y-%F.csv",
                    {}},
        OptionsCase{"PatternWithAnHour", {"COM2", "--out", "bench-%F-%H.csv"}, "not '%H'"},
        OptionsCase{"PatternWithAField", {"COM2", "--out", "bench-%s.csv"}, "not '%s'"},
        OptionsCase{"PatternEndingInAPercentSign", {"COM2", "--out", "bench-%"}, "lone '%'"},
        OptionsCase{"PatternInTheFolder", {"COM2", "--out", "runs-%Y/bench.csv"}, "folder"},
        OptionsCase{"NoPort", {"--interval", "5"}, "port"},
        OptionsCase{"PortOutOfRange", {"COM8"}, "COM8"},
        OptionsCase{"DevicePath", {"/dev/ttyUSB0"}, "/dev/ttyUSB0"},
        OptionsCase{"TwoPorts", {"COM1", "COM2"}, "one port"},
        // Never repeated: standard error goes into the journal.
        OptionsCase{"StrayUrlWithAPassword",
                    {"COM1", "mqtt://u:s3cret@h/lab"},
                    "and an argument that holds a password"},
        OptionsCase{"UnknownOption", {"COM1", "--verbose"}, "--verbose"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LogDatePattern, NamesEachDaysFile) {
    // The last millisecond of a year: a date moved on by even a little would name a file of 2027.
    const LocalTime newYearsEve{2026, 12, 31, 23, 59, 59, 999, 3600};
    EXPECT_EQ(expandDatePattern("runs/bench-%Y-%m-%d.csv", newYearsEve),
              "runs/bench-2026-12-31.csv");
    // "%y" gives the last two digits of the year, so 2027-01-02 becomes 270102, and "%%" becomes
    // one percent sign.
    EXPECT_EQ(expandDatePattern("%y%m%d-100%%.csv", {2027, 1, 2}), "270102-100%.csv");
    // The pair "%%" is used up first, so the Y behind it is plain text and not a field. The year
    // 907 is padded to four digits.
    EXPECT_EQ(expandDatePattern("a%%Y-%F.csv", {907, 3, 4}), "a%Y-0907-03-04.csv");
    EXPECT_EQ(expandDatePattern("100%%-%F.csv", newYearsEve), "100%-2026-12-31.csv");
}

// The day a file's name stands for, by which a run started again finds the newest file.
TEST(LogDatePattern, ReadsTheDayBackFromAFilesName) {
    // Cuts an ISO time down to its first ten characters, the date, and turns a missing result into
    // "none", so that both outcomes compare as strings.
    const auto day = [](std::optional<LocalTime> time) {
        return time ? isoTime(*time).substr(0, 10) : std::string("none");
    };
    // The pattern carries its folder while the name is a bare file name, so only the last part of
    // the pattern is matched.
    EXPECT_EQ(day(periodOfName("runs/bench-%Y-%m-%d.csv", "bench-2027-01-02.csv")), "2027-01-02");
    EXPECT_EQ(day(periodOfName("100%%-%F.csv", "100%-2026-12-31.csv")), "2026-12-31");
    // Two digits of a year are read as a year of this century: 26 becomes 2026.
    EXPECT_EQ(day(periodOfName("%y%m%d.csv", "261231.csv")), "2026-12-31");
    // A pattern without a day gives the first day of its month.
    EXPECT_EQ(day(periodOfName("month-%Y-%m.csv", "month-2027-02.csv")), "2027-02-01");
    // Not a name of the pattern, fields that disagree, a pattern whose names come round.
    EXPECT_EQ(day(periodOfName("bench-%F.csv", "bench-2026-12-31.csv.gz")), "none");
    EXPECT_EQ(day(periodOfName("bench-%F.csv", "other-2026-12-31.csv")), "none");
    // "%Y" reads 2026 and "%F" reads 2027 from the same name, and such a contradiction is refused
    // instead of letting one field win.
    EXPECT_EQ(day(periodOfName("%Y-%F.csv", "2026-2027-01-02.csv")), "none");
    EXPECT_EQ(day(periodOfName("bench-%m-%d.csv", "bench-12-31.csv")), "none");
}

// Help is given even when no port is named. This plain TEST may share its name with the table
// above because the table is registered as Cases/LogArguments.
TEST(LogArguments, HelpWinsOverEverythingElse) {
    EXPECT_TRUE(parseLogOptions({"COM9", "--help"}).help);
    EXPECT_TRUE(parseLogOptions({"-h"}).help);
}

// An option the program adds, "--extra VALUE"; "bad" does not fit with the rest.
class ExtraOption : public LogExtraOptions {
  public:
    // Returns true when the argument was its own, even if it was refused, and then leaves i on the
    // last argument it used; the parser steps on from there. On false, i is untouched and the
    // log's own options get their turn.
    bool take(const std::vector<std::string>& args, std::size_t& i, std::string& error) override {
        if (args[i] != "--extra") {
            return false;
        }
        // For {"COM1", "--extra"} i goes from 1 to 2, which is the size, so the check has to come
        // before the value is read.
        if (++i >= args.size()) {
            error = "--extra needs a value";
        } else {
            value = args[i];
        }
        return true;
    }
    // Asked once after the whole line has been read, for what can be judged only then. An empty
    // string means that all is well.
    std::string finish() override {
        ++finished;
        return value == "bad" ? "--extra: bad" : "";
    }

    std::string value;
    // Counts the calls, so that a test can tell "not reached" from "called twice".
    int finished = 0;
};

struct ExtraCase {
    const char* label;
    std::vector<std::string> args;
    const char* error;  // the whole error; empty: accepted
    const char* value = "";
    // Stays 0 in rows where the line is refused before the final check.
    int finished = 0;
};

void PrintTo(const ExtraCase& c, std::ostream* os) { *os << c.label; }

class LogExtraArguments : public ::testing::TestWithParam<ExtraCase> {};

TEST_P(LogExtraArguments, AreOfferedFirstAndCheckedLast) {
    const ExtraCase& c = GetParam();
    ExtraOption extra;
    // The port names are passed only to reach the third parameter.
    const LogCommand command = parseLogOptions(c.args, buttonPortNames(), &extra);
    // The whole message is compared, because in rows with two mistakes it shows which of them was
    // reported.
    EXPECT_EQ(command.error, c.error);
    EXPECT_EQ(command.options.has_value(), std::string(c.error).empty());
    EXPECT_EQ(extra.value, c.value);
    EXPECT_EQ(extra.finished, c.finished);
}

// Whichever option comes first takes the next argument as its value, whatever it looks like: after
// "--extra" the text "--interval" is a value, and after "--out" the text "--extra" is a file name,
// which leaves value empty. The rows with "bad" fix the order of refusals: a missing port or a
// wrong "--samples" is reported first and finish() is not called, though take() has already stored
// the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogExtraArguments,
    ::testing::Values(
        ExtraCase{"Taken", {"--extra", "v", "COM1", "--interval", "5"}, "", "v", 1},
        ExtraCase{
            "TakesAnOptionsNameAsItsValue", {"COM1", "--extra", "--interval"}, "", "--interval", 1},
        ExtraCase{"RefusedAsItIsTaken", {"COM1", "--extra"}, "--extra needs a value"},
        ExtraCase{"NotFitting", {"COM1", "--extra", "bad"}, "--extra: bad", "bad", 1},
        ExtraCase{
            "PortAskedForFirst", {"--extra", "bad"}, "which port? e.g. qm74 --log COM1", "bad"},
        ExtraCase{"LogsRefusalFirst",
                  {"COM1", "--extra", "bad", "--samples", "0"},
                  "--samples takes a whole number from 1 up, not '0'",
                  "bad"},
        ExtraCase{"LogsValueFirst", {"COM1", "--out", "--extra"}, "", "", 1},
        ExtraCase{"UnknownToBoth",
                  {"COM1", "--extra", "v", "--verbose"},
                  "unknown option '--verbose'",
                  "v"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LogExtraArguments, AreUnknownWithoutTheProgramsOptions) {
    EXPECT_EQ(parseLogOptions({"COM1", "--extra", "v"}).error, "unknown option '--extra'");
    ExtraOption extra;
    // Here "--help" stands where "--extra" would take its value, and it still counts as a call for
    // help, unlike "--interval" in the table above.
    EXPECT_TRUE(parseLogOptions({"COM1", "--extra", "--help"}, buttonPortNames(), &extra).help);
    EXPECT_EQ(extra.finished, 0);
}

// The program's lines go in three places: the first line, before --help, at the very end.
TEST(LogUsage, TakesTheProgramsLinesInTheirPlaces) {
    const LogUsageLines extra{" [--extra V]", "  --extra V      the program's own\n",
                              " And so on."};
    // The expected text is built from the plain usage, so rewording the usage does not break this
    // test as long as the three places can still be found.
    std::string expected = logUsage();
    // The note goes in just before the final line end, so it continues the last sentence's line;
    // that only reads well if a full stop comes before it.
    ASSERT_TRUE(expected.ends_with(".\n"));
    expected.insert(expected.size() - 1, extra.note);
    // If the help line were worded differently, find() would return npos and insert() would throw,
    // which fails the test.
    expected.insert(expected.find("  --help         this text\n"), extra.options);
    expected.insert(expected.find('\n'), extra.synopsis);
    EXPECT_EQ(logUsage(extra), expected);
}

TEST(LogFileStart, OnlyTheHeaderLineMarksALogToContinue) {
    EXPECT_EQ(classifyLogStart(""), LogStart::Empty);
    EXPECT_EQ(classifyLogStart("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n"), LogStart::Log);
    // The text may stop anywhere after the header's line end; the row that follows is not judged
    // here.
    EXPECT_EQ(classifyLogStart("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n0,2026"),
              LogStart::Log);
    // As the file view takes it: after a spreadsheet's byte-order mark, after empty lines.
    EXPECT_EQ(classifyLogStart("\xEF\xBB\xBFsample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\r\n"),
              LogStart::Log);
    EXPECT_EQ(classifyLogStart("\n\r\nsample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n"),
              LogStart::Log);
    // No line end yet, a longer first field, another file's header, UTF-16.
    EXPECT_EQ(classifyLogStart("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL"), LogStart::Foreign);
    // Beginning with the header's text is not enough: the line has to end right after it.
    EXPECT_EQ(classifyLogStart("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LLX\n"),
              LogStart::Foreign);
    EXPECT_EQ(classifyLogStart("time,value\n"), LogStart::Foreign);
    // The length is given because the text holds zero bytes; without it the view would end at the
    // first of them.
    EXPECT_EQ(classifyLogStart(std::string_view("\xFF\xFEs\0a\0m\0", 8)), LogStart::Utf16);
    // UTF-16 is recognised without a byte-order mark too.
    EXPECT_EQ(classifyLogStart(std::string_view("s\0a\0m\0", 6)), LogStart::Utf16);
}

// How the end of an earlier log is continued: numbering on from its last whole row, a row
// cut short by a kill taken away, anything else refused.
struct EndCase {
    const char* label;
    std::string tail;
    // True when the tail begins at the first byte of the log, so that a header may be expected.
    // When false, the first line may be only the end of a row.
    bool fromStart;
    bool junk;
    std::uint64_t next;
    // How many bytes at the end belong to an unfinished row and have to go before new rows are
    // added.
    std::size_t cutShort;
    bool lineEndMissing;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.label; }

class LogFileEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(LogFileEnd, ContinuesAfterTheLastWholeRowOrRefuses) {
    const EndCase& c = GetParam();
    const LogEnd end = examineLogEnd(c.tail, c.fromStart);
    EXPECT_EQ(end.junk, c.junk);
    // After a refusal nothing is continued, so the other fields are not compared; the junk rows
    // just fill them with zeros.
    if (!c.junk) {
        EXPECT_EQ(end.nextSample, c.next);
        EXPECT_EQ(end.cutShort, c.cutShort);
        EXPECT_EQ(end.lineEndMissing, c.lineEndMissing);
    }
}

const std::string kHead = "sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL\n";
const std::string kRow41 = "41,2026-12-15T23:15:26.123,1,2,0.01,0.02,0,1,0,1\n";
const std::string kPiece = "ch2,0.01,0.02,0,0,0,0\n";  // the end of a row cut off by the read

// An unfinished last row is counted in bytes and its number is used again: "42,2026-12-15T23:1" is
// 3 + 15 = 18 bytes and the next sample is 42. The same text with a line end is junk, since a row
// cut short has none. A row that lacks only its line end is whole, so nothing is removed and 42
// follows 41. Taking a cut row away does not excuse the line before it, and 600 digits with no
// line start in sight give no row to number on from.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileEnd,
    ::testing::Values(
        EndCase{"HeaderOnly", kHead, true, false, 0, 0, false},
        EndCase{"FirstRow", kHead + "0,2026-12-15T23:15:26.123,1,2,0.01,0.02,0,0,0,0\n", true,
                false, 1, 0, false},
        EndCase{"LastRowOfALongLog", kPiece + kRow41, false, false, 42, 0, false},
        EndCase{"CutInTheTime", kPiece + kRow41 + "42,2026-12-15T23:1", false, false, 42, 18,
                false},
        EndCase{"CutInTheNumber", kPiece + kRow41 + "42", false, false, 42, 2, false},
        EndCase{"CutAfterAComma", kPiece + kRow41 + "42,2026-12-15T23:15:26.223,1,", false, false,
                42, 29, false},
        EndCase{"CutInTheVolts", kPiece + kRow41 + "42,2026-12-15T23:15:26.223,1,2,0.0", false,
                false, 42, 34, false},
        EndCase{"CutBeforeTheLastLevel",
                kPiece + kRow41 + "42,2026-12-15T23:15:26.223,1,2,0.01,0.02,0,1,0,", false, false,
                42, 47, false},
        EndCase{"FirstRowCutShort", kHead + "0,2026", true, false, 0, 6, false},
        EndCase{"WholeRowWithoutLineEnd", kPiece + kRow41.substr(0, kRow41.size() - 1), false,
                false, 42, 0, true},
        EndCase{"JunkLastLine", kPiece + kRow41 + "hello\n", false, true, 0, 0, false},
        EndCase{"JunkWithoutLineEnd", kPiece + kRow41 + "hello", false, true, 0, 0, false},
        // Empty lines, a byte-order mark and a spreadsheet's rows, as the file view takes them.
        EndCase{"EmptyLinesAtTheEnd", kPiece + kRow41 + "\n\r\n", false, false, 42, 0, false},
        EndCase{"HeaderAfterAByteOrderMark", "\xEF\xBB\xBF" + kHead, true, false, 0, 0, false},
        EndCase{"HeaderAfterEmptyLines", "\n" + kHead + "\n", true, false, 0, 0, false},
        EndCase{"SpreadsheetRow", kPiece + "41,2026-12-15T23:15:26.123,1,10,0.01,0.1,0,1,0,1\r\n",
                false, false, 42, 0, false},
        EndCase{"RowWithAFieldTooMany",
                kPiece + "41,2026-12-15T23:15:26.123,1,2,0.01,0.02,0,1,0,1,7\n", false, true, 0, 0,
                false},
        EndCase{"RowWithALevelOfTwo", kPiece + "41,2026-12-15T23:15:26.123,1,2,0.01,0.02,0,2,0,1\n",
                false, true, 0, 0, false},
        EndCase{"ShortRowWithItsLineEnd", kPiece + kRow41 + "42,2026-12-15T23:1\n", false, true, 0,
                0, false},
        EndCase{"CutRowAfterJunk", kPiece + "hello\n42,2026", false, true, 0, 0, false},
        EndCase{"HeaderAgainLater", kPiece + kRow41 + kHead, false, true, 0, 0, false},
        EndCase{"LineLongerThanTheTail", std::string(600, '7') + "\n", false, true, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
