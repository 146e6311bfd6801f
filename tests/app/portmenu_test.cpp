/*
 * Checks the entries that portMenuEntries() builds from where a COM leads, the devices found and
 * the fallback's name. The constants pair each sample device with the line expected for it, and
 * lead(), device() and noLink() turn them into the input and the expected entries of a MenuCase.
 * One parameterised test compares the whole list, so order, text, mark and enabled state all
 * count. The paths are mere text: no device is opened and no window is needed.
 */
#include "portmenu.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for the entries compared below.
static void PrintTo(const PortMenuEntry& e, std::ostream* os) {
    *os << "{" << static_cast<int>(e.kind) << " \"" << e.text << "\" " << e.device << " checked "
        << e.checked << " enabled " << e.enabled << "}";
}

namespace {

using Kind = PortMenuEntry::Kind;

// The stable name differs from the node it leads to, so the expected line shows both, the node in
// parentheses. Where the two are equal, as for kConsole, the path appears once.
const FoundPort kFtdi{
    "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0",
    {"/dev/ttyUSB0", PortProblem::None, "", "", {"FT232R USB UART", "FTDI", "A1B2C3"}}};
// A stable name that leads nowhere: the node is empty, so the line has no parentheses, just the
// reason.
const FoundPort kGone{"/dev/serial/by-id/usb-Prolific_PL2303-if00-port0",
                      {"", PortProblem::Absent, "", "", {}}};
const FoundPort kConsole{"/dev/ttyS0", {"/dev/ttyS0", PortProblem::Console, "", "", {}}};
// Has both a description and a problem. The line gives the description first, then the reason with
// the group's name, and the empty serial number is dropped.
const FoundPort kLocked{
    "/dev/ttyACM0", {"/dev/ttyACM0", PortProblem::NoAccess, "dialout", "", {"Uno", "Arduino", ""}}};

// Makes the port lead to a sample device by copying its name and state, so the lead and the found
// list agree as they would for one real device.
ComLead lead(bool linked, const FoundPort& to) { return {"COM1", linked, to.name, to.state}; }

const std::string kFtdiLine =
    "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 (/dev/ttyUSB0): "
    "FT232R USB UART (FTDI, A1B2C3)";
const std::string kGoneLine = "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0: no such port";
const std::string kConsoleLine = "/dev/ttyS0: the system console";
const std::string kLockedLine =
    "/dev/ttyACM0: Uno (Arduino), no access: only the group dialout may open it";

PortMenuEntry device(const std::string& text, const FoundPort& port, bool checked, bool enabled) {
    return {Kind::Device, text, port.name, checked, enabled};
}
// Carries no device and can be chosen in every case. Only the mark varies, depending on whether a
// link exists.
PortMenuEntry noLink(bool checked) {
    return {Kind::NoLink, "no link (/dev/ttyS0)", {}, checked, true};
}
const PortMenuEntry kOther{Kind::OtherFile, "other device file…", {}, false, true};

struct MenuCase {
    const char* name;
    ComLead lead;
    std::vector<FoundPort> found;
    std::vector<PortMenuEntry> entries;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class PortMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(PortMenu, ListsTheDevicesThenNoLinkAndOtherFile) {
    // The fallback is the same in all cases and shows up only in the text of the "no link" entry.
    EXPECT_EQ(portMenuEntries(GetParam().lead, GetParam().found, "/dev/ttyS0"), GetParam().entries);
}

// The same absent device is treated in two ways: greyed out with "no such port" when it is merely
// found, but enabled, marked and put first as "absent" when the port is linked to it. The last two
// entries close every list, even when no device was found.
INSTANTIATE_TEST_SUITE_P(
    Leads, PortMenu,
    ::testing::Values(
        // The device in use is marked; the console and a locked device are greyed out
        // with their reasons, and so is a stable name whose device is not there.
        MenuCase{"LinkedToAFoundDevice",
                 lead(true, kFtdi),
                 {kFtdi, kGone, kConsole, kLocked},
                 {device(kFtdiLine, kFtdi, true, true), device(kGoneLine, kGone, false, false),
                  device(kConsoleLine, kConsole, false, false),
                  device(kLockedLine, kLocked, false, false), noLink(false), kOther}},
        // Unplugged: first, marked as absent, and not again in its place among the others.
        MenuCase{"LinkedDeviceUnplugged",
                 lead(true, kGone),
                 {kFtdi, kGone},
                 {device(kGone.name.string() + ": absent", kGone, true, true),
                  device(kFtdiLine, kFtdi, false, true), noLink(false), kOther}},
        MenuCase{"LinkToADeviceNotFound",
                 {"COM1", true, "/dev/pts/3", {"/dev/pts/3", PortProblem::None, "", "", {}}},
                 {kFtdi},
                 {{Kind::Device, "/dev/pts/3", "/dev/pts/3", true, true},
                  device(kFtdiLine, kFtdi, false, true),
                  noLink(false),
                  kOther}},
        // Without a link only "no link" is marked, even when the fallback was found.
        MenuCase{"NoLink",
                 lead(false, kConsole),
                 {kConsole, kFtdi},
                 {device(kConsoleLine, kConsole, false, false),
                  device(kFtdiLine, kFtdi, false, true), noLink(true), kOther}},
        MenuCase{"NothingFound", lead(false, kConsole), {}, {noLink(true), kOther}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
