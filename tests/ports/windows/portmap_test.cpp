// The file that sends a port button elsewhere: what a user may write in it, what is
// refused (with the line named, never a crash), and what the program writes back.
#include "portmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "textfolder.h"

namespace {

namespace fs = std::filesystem;

struct ParseCase {
    const char* name;
    std::string text;
    PortMap map;
    // Each problem: its line, the button it is about, and words its message must hold.
    std::vector<std::tuple<int, std::optional<int>, std::string>> problems;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

void PrintTo(const ButtonTarget& t, std::ostream* os) {
    *os << t.port << (t.mapped ? " (mapped)" : "") << (t.problem.empty() ? "" : ": ") << t.problem;
}

namespace {

class ParsePortMapTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParsePortMapTest, TakesGoodLinesAndNamesBadOnes) {
    const ParseCase& c = GetParam();
    const ParsedPortMap parsed = parsePortMap(c.text);
    EXPECT_EQ(parsed.map, c.map);
    ASSERT_EQ(parsed.problems.size(), c.problems.size());
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
        const auto& [line, button, words] = c.problems[i];
        const PortMapProblem& problem = parsed.problems[i];
        EXPECT_EQ(problem.line, line);
        EXPECT_EQ(problem.button, button) << problem.message;
        EXPECT_NE(problem.message.find("ports.txt line " + std::to_string(line)), std::string::npos)
            << problem.message;
        EXPECT_NE(problem.message.find(words), std::string::npos) << problem.message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParsePortMapTest,
    testing::Values(
        ParseCase{"Empty", "", {}, {}}, ParseCase{"OneLine", "COM1=COM12\n", {{1, "COM12"}}, {}},
        // As Notepad may save it: a byte order mark, CR LF, spaces, other letter case.
        ParseCase{
            "AsEditedOnWindows",
            "\xEF\xBB\xBF# my bench\r\n\r\n  com3 = com12 \r\n; old: COM4=COM5\r\nCOM7=COM256",
            {{3, "COM12"}, {7, "COM256"}},
            {}},
        ParseCase{"DevicePath", "COM2=\\\\.\\COM10\n", {{2, "COM10"}}, {}},
        ParseCase{"ToItself", "COM2=COM2\n", {{2, "COM2"}}, {}},
        ParseCase{"NoEquals",
                  "COM1 COM12\nCOM2=COM3\n",
                  {{2, "COM3"}},
                  {{1, 1, "not BUTTON=PORT, for example COM1=COM12"}}},
        ParseCase{
            "NotAButton", "PORT1=COM12\n", {}, {{1, std::nullopt, "'PORT1' is not a port button"}}},
        ParseCase{"BeyondCom7",
                  "COM8=COM12\nCOM1=COM3\n",
                  {{1, "COM3"}},
                  {{1, std::nullopt, "COM8 is beyond COM7"}}},
        ParseCase{"TargetNotAPort", "COM1=USB0\n", {}, {{1, 1, "'USB0' is not a port name"}}},
        ParseCase{"TargetEmpty", "COM1=\n", {}, {{1, 1, "'' is not a port name"}}},
        ParseCase{"TargetLeadingZero", "COM1=COM012\n", {}, {{1, 1, "not a port name"}}},
        ParseCase{"TargetTooHigh", "COM1=COM257\n", {}, {{1, 1, "not a port name"}}},
        ParseCase{"TargetZero", "COM1=COM0\n", {}, {{1, 1, "not a port name"}}},
        ParseCase{"TargetWithPath", "COM1=\\\\?\\COM3\n", {}, {{1, 1, "not a port name"}}},
        // Which of two lines was meant is not known: the button keeps neither.
        ParseCase{"TwiceForOneButton",
                  "COM1=COM12\nCOM1=COM13\n",
                  {},
                  {{2, 1, "COM1 has a line already (line 1)"}}},
        ParseCase{"BinaryGarbage",
                  std::string("COM1=COM3\n\x01\xff\x80=\0\n", 16),
                  {{1, "COM3"}},
                  {{2, std::nullopt, "is not a port button"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemPortName, TakesBothSpellingsOfAPort) {
    EXPECT_EQ(systemPortName("COM12"), "COM12");
    EXPECT_EQ(systemPortName("com9"), "COM9");
    EXPECT_EQ(systemPortName("\\\\.\\COM200"), "COM200");
    EXPECT_EQ(systemPortName("COM"), std::nullopt);
    EXPECT_EQ(systemPortName("COM1 "), std::nullopt);
    EXPECT_EQ(systemPortName("LPT1"), std::nullopt);
    EXPECT_EQ(systemPortName("/dev/ttyS0"), std::nullopt);
}

TEST(FormatPortMap, WritesWhatItReadsBackAndLeavesButtonsOnThemselvesOut) {
    const PortMap map{{1, "COM12"}, {3, "COM3"}, {7, "COM200"}};
    const std::string text = formatPortMap(map);
    EXPECT_NE(text.find("COM1=COM12\r\nCOM7=COM200\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("COM3=COM3"), std::string::npos) << text;
    const ParsedPortMap back = parsePortMap(text);
    EXPECT_TRUE(back.problems.empty());
    EXPECT_EQ(back.map, (PortMap{{1, "COM12"}, {7, "COM200"}}));
}

class PortMapFolder : public testing::Test {
  protected:
    void write(const std::string& text) { m_folder.write("ports.txt", text); }
    std::string read() const { return m_folder.read("ports.txt"); }

    TextFolder m_folder;
    const fs::path& m_dir = m_folder.path();
};

TEST_F(PortMapFolder, NoFileLeavesEveryButtonOnItsOwnPort) {
    EXPECT_EQ(buttonTarget(m_dir, 4), (ButtonTarget{"COM4", false, ""}));
}

TEST_F(PortMapFolder, AButtonLeadsWhereItsLineSaysAndABadLineStopsOnlyItsButton) {
    write("COM1=COM12\nCOM2=COMX\n");
    EXPECT_EQ(buttonTarget(m_dir, 1), (ButtonTarget{"COM12", true, ""}));
    const ButtonTarget bad = buttonTarget(m_dir, 2);
    EXPECT_NE(bad.problem.find("ports.txt line 2 'COM2=COMX'"), std::string::npos) << bad.problem;
    EXPECT_EQ(buttonTarget(m_dir, 3), (ButtonTarget{"COM3", false, ""}));
}

TEST_F(PortMapFolder, MapsAndUnmapsAButtonKeepingTheOthers) {
    write("COM2=COM9\n");
    const PortMapChange mapped = mapButton(m_dir, 1, "COM12");
    EXPECT_TRUE(mapped.done) << mapped.message;
    EXPECT_EQ(parsePortMap(read()).map, (PortMap{{1, "COM12"}, {2, "COM9"}}));

    // Its own name undoes it.
    const PortMapChange undone = mapButton(m_dir, 1, "COM1");
    EXPECT_TRUE(undone.done) << undone.message;
    EXPECT_EQ(parsePortMap(read()).map, (PortMap{{2, "COM9"}}));
    EXPECT_EQ(buttonTarget(m_dir, 1), (ButtonTarget{"COM1", false, ""}));
}

// A line of the user's that the program cannot read is never written away.
TEST_F(PortMapFolder, AFileWithABadLineIsLeftAsItIs) {
    const std::string text = "COM1=COM12\nCOM9=COM3\n";
    write(text);
    const PortMapChange change = mapButton(m_dir, 2, "COM5");
    EXPECT_FALSE(change.done);
    EXPECT_NE(change.message.find("ports.txt line 2 'COM9=COM3'"), std::string::npos)
        << change.message;
    EXPECT_EQ(read(), text);
}

TEST_F(PortMapFolder, AFolderThatIsNotThereIsSaid) {
    const PortMapChange change = mapButton(m_dir / "gone", 1, "COM12");
    EXPECT_FALSE(change.done);
    EXPECT_NE(change.message.find("cannot be written"), std::string::npos) << change.message;
}

}  // namespace

// Any name a user gives, the window's button or the log's argument: the buttons follow their
// lines, every other port and a device path are the system's own.
TEST_F(PortMapFolder, ANameLeadsWhereTheButtonsDoAndAnyOtherPortIsItself) {
    write("COM1=COM9\nCOM2=COMX\nCOM9=COM3\n");
    const PortResolver resolve = portMapResolver(m_dir);
    const auto leadsTo = [&](const std::string& name) { return resolve(name).port; };
    EXPECT_EQ(leadsTo("COM1"), "COM9");
    EXPECT_EQ(leadsTo("com1"), "COM9");
    EXPECT_EQ(leadsTo("COM3"), "COM3");
    EXPECT_EQ(leadsTo("COM9"), "COM9") << "a line beyond the buttons sends nothing elsewhere";
    EXPECT_EQ(leadsTo("COM200"), "COM200");
    EXPECT_EQ(leadsTo("\\\\.\\COM1"), "COM1") << "a device path is the device itself";
    const PortTarget bad = resolve("COM2");
    EXPECT_NE(bad.problem.find("ports.txt line 2 'COM2=COMX'"), std::string::npos) << bad.problem;
    for (const char* name : {"LPT1", "COM0", "COM257", "COM01", ""}) {
        EXPECT_FALSE(resolve(name).problem.empty()) << name;
    }
}
