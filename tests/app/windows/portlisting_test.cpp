// What the window and the console say of the ports a made-up system lists: descriptions,
// tooltips, the right-click menu; and the serial number read from a device's instance id.
#include "portlisting.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "madeuplisting.h"
#include "setupapiports.h"

namespace {

// The port's name is added only where the description lacks it: COM12's text already contains
// "(COM12)", the COM4 one gets " (COM4)". An empty maker is left out, as is "(Standard port
// types)", and a port without a description is just its name.
TEST(DescribePort, NamesThePortOnceWithItsMakerAndSerialNumber) {
    EXPECT_EQ(describePort(kMadeUpPorts[0]), "USB Serial Port (COM12) (FTDI, A1B2C3)");
    EXPECT_EQ(describePort({"COM4", "Prolific USB-to-Serial", "", "X9"}),
              "Prolific USB-to-Serial (COM4) (X9)");
    EXPECT_EQ(describePort(kMadeUpPorts[1]), "Communications Port (COM2)");
    EXPECT_EQ(describePort(kMadeUpPorts[2]), "COM10");
}

struct TipCase {
    const char* name;
    int button;
    // In the rows below, the braces give the port, whether a line of ports.txt sent the button
    // there, and the message if that line is bad.
    ButtonTarget target;
    std::string tip;  // its first line
};

void PrintTo(const TipCase& c, std::ostream* os) { *os << c.name; }

class PortButtonTipTest : public testing::TestWithParam<TipCase> {};

TEST_P(PortButtonTipTest, SaysWhereTheButtonLeads) {
    const TipCase& c = GetParam();
    const std::string tip = portButtonTip(c.button, c.target, kMadeUpPorts);
    // With no line break, find gives npos and substr returns the whole tip, so tips of a single
    // line work too.
    EXPECT_EQ(tip.substr(0, tip.find('\n')), c.tip);
}

// The arrow appears when the button is mapped or its port has a description; an absent port of its
// own gives only "COM5: no such port". The lower-case com10 still matches COM10.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PortButtonTipTest,
    testing::Values(TipCase{"Mapped", 3, {"COM12", true, ""}, "COM3 → USB Serial Port (COM12)"},
                    TipCase{"Itself", 2, {"COM2", false, ""}, "COM2 → Communications Port (COM2)"},
                    TipCase{"NoSuchPort", 5, {"COM5", false, ""}, "COM5: no such port"},
                    TipCase{"MappedAbsent", 4, {"COM9", true, ""}, "COM4 → COM9: no such port"},
                    TipCase{"Unnamed", 1, {"com10", true, ""}, "COM1 → COM10"},
                    TipCase{"BadLine",
                            6,
                            {"COM6", false, "ports.txt line 2 'COM6=X': 'X' is not a port name"},
                            "COM6: ports.txt line 2 'COM6=X': 'X' is not a port name"}),
    [](const auto& info) { return std::string(info.param.name); });

// Flattens each entry to one string, so that a whole menu is compared at once and a failure prints
// readably. An entry without a port, such as a bad line, gets no " -> ".
std::vector<std::string> texts(const std::vector<PortMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const PortMenuEntry& e : entries) {
        out.push_back((e.checked ? "* " : "  ") + e.text + (e.port.empty() ? "" : " -> " + e.port) +
                      (e.separatorBefore ? " (after a line)" : ""));
    }
    return out;
}

// The order is by number: the listing gives COM12, COM2, COM10, and sorting as text would put
// COM10 before COM2.
TEST(PortMenuEntries, ListsThePortsInOrderAndMarksWhereTheButtonLeads) {
    EXPECT_EQ(texts(portMenuEntries(1, {"COM12", true, ""}, kMadeUpPorts)),
              (std::vector<std::string>{
                  "  Communications Port (COM2) -> COM2",
                  "  COM10 -> COM10",
                  "* USB Serial Port (COM12) (FTDI, A1B2C3) -> COM12",
                  "  COM1 itself -> COM1 (after a line)",
              }));
    // On its own port, which is present: that port and "itself" are where it leads.
    EXPECT_EQ(texts(portMenuEntries(2, {"COM2", false, ""}, kMadeUpPorts))[0],
              "* Communications Port (COM2) -> COM2");
    EXPECT_EQ(texts(portMenuEntries(2, {"COM2", false, ""}, kMadeUpPorts)).back(),
              "* COM2 itself -> COM2 (after a line)");
}

TEST(PortMenuEntries, APortNotPluggedInComesFirstAndABadLineIsShownNotChosen) {
    // Five entries: the absent COM9, the three made-up ports, and the button itself.
    const auto absent = texts(portMenuEntries(4, {"COM9", true, ""}, kMadeUpPorts));
    EXPECT_EQ(absent.front(), "* COM9: absent -> COM9");
    EXPECT_EQ(absent.back(), "  COM4 itself -> COM4 (after a line)");
    EXPECT_EQ(absent.size(), 5u);

    const auto bad = portMenuEntries(6, {"COM6", false, "ports.txt line 2 'COM6=X': bad"}, {});
    // ASSERT, not EXPECT: the lines below index both entries. With no ports listed, only the bad
    // line and "itself" remain.
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0].text, "ports.txt line 2 'COM6=X': bad");
    EXPECT_TRUE(bad[0].port.empty());
    EXPECT_FALSE(bad[1].checked);  // not known where it leads
}

// For a USB id the serial number is the last part, unless that contains '&'. For FTDIBUS it is the
// third piece between the '+' signs, and the closing 0000 is ignored. The ACPI id ends in a plain
// "1" and still gives nothing, and text without backslashes gives an empty string.
TEST(SerialNumberOf, ReadsTheSerialNumberUsbDevicesCarry) {
    EXPECT_EQ(serialNumberOf("USB\\VID_2341&PID_0043\\85739313737351F0B1E1"),
              "85739313737351F0B1E1");
    EXPECT_EQ(serialNumberOf("FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000"), "A1B2C3A");
    // Made up by the system: no serial number.
    EXPECT_EQ(serialNumberOf("USB\\VID_1A86&PID_7523\\5&2B3C4D&0&2"), "");
    EXPECT_EQ(serialNumberOf("USB\\VID_2341&PID_8036&MI_00\\6&3A1F&0&0000"), "");
    EXPECT_EQ(serialNumberOf("ACPI\\PNP0501\\1"), "");
    EXPECT_EQ(serialNumberOf("garbage"), "");
    // The MI_00 in the middle part is what sets this id apart from the whole device in the next
    // line.
    EXPECT_TRUE(isUsbInterface("USB\\VID_2341&PID_8036&MI_00\\6&3A1F&0&0000"));
    EXPECT_FALSE(isUsbInterface("USB\\VID_2341&PID_0043\\857393"));
}

}  // namespace
